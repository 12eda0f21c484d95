/*
 * Prints trace lines to stderr, each stamped with the age of the process. The environment switch
 * and the process start time are read once, on first use, and kept.
 */
#include "framework/trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qf {

namespace {

// Milliseconds since the process started, from its start time in /proc (clock ticks since boot).
double process_age_ms() {
    static const double start_ms = [] {
        std::ifstream stat("/proc/self/stat");
        std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may contain spaces or ")" itself, so fields
        // are counted from the last ")".
        auto close = s.rfind(')');
        double ticks = 0;
        if (close != std::string::npos) {
            // pos begins at field 3, and 19 steps take it to field 22, the start time.
            std::size_t field = 2, pos = close + 2;
            while (field < 21 && pos < s.size()) {
                pos = s.find(' ', pos) + 1;
                ++field;
            }
            ticks = std::strtod(s.c_str() + pos, nullptr);
        }
        return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    timespec ts;
    // This clock counts from boot as the start time does, time in suspend included, so the two can
    // be subtracted.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6 - start_ms;
}

}  // namespace

bool trace_enabled() {
    static const bool on = std::getenv("QUILLORA_TRACE") != nullptr;
    return on;
}

void trace(std::string_view what, std::string_view detail) {
    if (!trace_enabled()) return;
    // A string_view need not end in NUL, so both texts are printed with explicit lengths.
    std::fprintf(stderr, "[quillora +%.0fms] %.*s%s%.*s\n", process_age_ms(), int(what.size()), what.data(),
                 detail.empty() ? "" : " ", int(detail.size()), detail.data());
}

}  // namespace qf

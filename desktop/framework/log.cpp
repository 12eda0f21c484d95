#include "framework/log.hpp"

#include <memory>
#include <mutex>

namespace qf::log {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

// Shared so a record being written keeps its sink alive while set_sink replaces it.
std::shared_ptr<const Sink>& current() {
    static std::shared_ptr<const Sink> sink;
    return sink;
}

std::shared_ptr<const Sink> snapshot() {
    std::lock_guard lock(sink_mutex());
    return current();
}

}  // namespace

void set_sink(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sink_mutex());
    current() = std::move(next);
}

bool enabled() { return snapshot() != nullptr; }

void write(Level level, std::string_view target, std::string_view message) {
    if (auto sink = snapshot()) (*sink)(Record{level, target, message});
}

}  // namespace qf::log

#pragma once
// A view whose web process ended without being asked to: reload it, unless that has happened
// too often lately; then a page of our own offers the reload instead of a crash loop.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace qf {

class CrashReloadPolicy {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxReloads = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Called for each crash: true when the view may reload at once.
    bool reload_after_crash(Clock::time_point now);

private:
    std::deque<Clock::time_point> reloads_;  // within the last kWindow
};

// The page shown instead: what happened and a reload button. Loaded with the failed page's
// address as its own, so a reload (button, menu or key) asks for that page again.
std::string crash_page_html();

}  // namespace qf

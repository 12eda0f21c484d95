#pragma once
// A relaunch hands the new instance the processes it must outlive: this program and its web
// engine's helpers. The network process writes local storage out only after this program has
// gone; a new instance that started reading it before then would see the page's last writes lost.

#include <chrono>
#include <string>
#include <vector>

namespace quillora::relaunch {

/// The environment variable that carries the handed-over process handles (pidfd numbers).
inline constexpr const char* kAfterVariable = "QUILLORA_RELAUNCH_AFTER";

/// Opens a handle on each process (pidfds kept open across exec) and returns the variable's value,
/// "" when none could be opened. The handles stay open in this process until it ends.
std::string hand_over(const std::vector<int>& pids);

/// The pids of this process's own web engine helpers (children whose name starts with "WebKit").
std::vector<int> engine_helpers();

/// Waits until every process handed over in `value` has ended, or `limit` has passed (a hang, not
/// a slow machine); closes the handles. Returns whether all had ended.
bool wait_for(const std::string& value, std::chrono::milliseconds limit);

/// In a relaunched instance: waits for the handed-over processes, then removes the variable so
/// nothing this instance starts inherits it.
void wait_for_previous_instance();

}  // namespace quillora::relaunch

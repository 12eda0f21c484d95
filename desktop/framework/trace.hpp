#pragma once
// Start-up timeline for developers: with QUILLORA_TRACE set, milestones go to stderr with the
// milliseconds since the process started.

#include <string_view>

namespace qf {

bool trace_enabled();
void trace(std::string_view what, std::string_view detail = {});

}  // namespace qf

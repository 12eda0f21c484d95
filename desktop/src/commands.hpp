#pragma once
// The shell's own commands (toggle_main_window, spawn_overlay, close_overlay) enter here.

#include "framework/app.hpp"

namespace quillora {

// The dispatcher installed on the builder: true when the command is one of ours.
bool invoke_handler(qf::App& app, qf::Invocation& call);

}  // namespace quillora

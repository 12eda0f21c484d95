#pragma once
// Bringing the main window forward, shared by the tray and F9.

#include "framework/app.hpp"

namespace quillora {

// show, unminimize, set_focus; a failed step does not stop the next one.
void bring_forward(const qf::Window& window);
// Does nothing when the main window no longer exists.
void bring_main_window_forward(qf::App& app);

}  // namespace quillora

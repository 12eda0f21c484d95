#pragma once
// What closing a window through its title bar does.

#include "framework/app.hpp"

namespace quillora {

// overlay: hidden, never destroyed (the room page shows it again).
// main: hidden while the tray icon is shown (tray and F9 bring it back); otherwise the
// application ends with exit code 0, so no invisible process is left behind.
qf::CloseAction on_close_requested(qf::App& app, const std::string& label);

}  // namespace quillora

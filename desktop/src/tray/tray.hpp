#pragma once
// The tray icon main-tray: its menu shows the main window or quits; a left click brings the
// main window forward.

#include "framework/app.hpp"
#include "framework/tray.hpp"

namespace quillora {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayShowMain = "tray_show_main";
inline constexpr const char* kTrayQuit = "tray_quit";

// Fails with "default icon missing" when the context has no default icon.
qf::Result<qf::TrayConfig> build_tray(const qf::GeneratedContext& context);

void on_tray_menu_event(qf::App& app, const qf::MenuEvent& event);
void on_tray_icon_event(const qf::TrayIcon& tray, const qf::TrayIconEvent& event);

}  // namespace quillora

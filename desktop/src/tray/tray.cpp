/*
 * Turns the generated context into a tray description and maps tray events to actions. Menu
 * choices are matched by the ids build_tray put in the menu, so both sides must use the same
 * constants.
 */
#include "src/tray/tray.hpp"

#include "src/config.hpp"
#include "src/menu/main_window.hpp"

namespace quillora {

qf::Result<qf::TrayConfig> build_tray(const qf::GeneratedContext& context) {
    const auto& icon = context.default_icon;
    // Four bytes per pixel: a 32 x 32 icon needs exactly 4096. The sign checks come first, since a
    // negative side would become a huge size_t.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4)
        return qf::Status::error("default icon missing");
    qf::TrayConfig tray;
    tray.id = kTrayId;
    tray.icon = icon;
    tray.tooltip = std::string(kProductName) + " · F9 隐藏/显示";
    tray.menu = {qf::MenuItem::custom(kTrayShowMain, "显示主窗口"),
                 qf::MenuItem::custom(kTrayQuit, std::string("退出") + kProductName)};
    tray.menu_on_left_click = false;
    // Where the host reports no plain click, its own activation brings the main window forward
    // as a left click would.
    tray.activation_item = kTrayShowMain;
    return tray;
}

void on_tray_menu_event(qf::App& app, const qf::MenuEvent& event) {
    if (event.id == kTrayQuit)
        app.exit(0);
    else if (event.id == kTrayShowMain)
        bring_main_window_forward(app);
}

void on_tray_icon_event(const qf::TrayIcon& tray, const qf::TrayIconEvent& event) {
    // Acting on the release alone keeps a press and its release from counting twice.
    if (event.kind == qf::TrayEventKind::Click && event.button == qf::MouseButton::Left &&
        event.state == qf::MouseButtonState::Up)
        bring_main_window_forward(tray.app());
}

}  // namespace quillora

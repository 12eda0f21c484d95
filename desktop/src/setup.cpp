/*
 * Installs the shell's entry points on the backend in a fixed order: menu bar, tray icon, global
 * shortcut. A refusal of either of the first two ends set-up with an error, while a refused
 * shortcut costs only a warning. The handlers hold app by reference, so the App must outlive
 * whatever the backend keeps of them.
 */
#include "src/setup.hpp"

#include "src/config.hpp"
#include "src/menu/app_menu.hpp"
#include "src/shortcut/toggle_shortcut.hpp"
#include "src/tray/tray.hpp"

#include <ostream>

namespace quillora {

qf::Status setup_app(qf::App& app) {
    auto& backend = app.backend();
    if (auto st = backend.set_menu_bar(kMainLabel, build_app_menu(),
                                       [&app](const qf::MenuEvent& e) { on_app_menu_event(app, e); });
        !st.ok())
        return qf::Status::error("error while building the menu bar: " + st.message());

    // An icon the tray can't use is found here, before the backend is asked for anything.
    auto tray = build_tray(app.context());
    if (!tray.ok()) return qf::Status::error(tray.message());
    // Copied so the icon handler owns its id; the local tray is gone by the time a click arrives.
    const std::string tray_id = tray.value().id;
    if (auto st = backend.create_tray(
            tray.value(), [&app](const qf::MenuEvent& e) { on_tray_menu_event(app, e); },
            [&app, tray_id](const qf::TrayIconEvent& e) { on_tray_icon_event(qf::TrayIcon(app, tray_id), e); },
            [&app](bool shown) { app.set_tray_shown(shown); });
        !st.ok())
        return qf::Status::error("error while building the tray icon: " + st.message());

    // Another program (or a second copy of this one) may hold F9; the rest works without it.
    if (auto st = backend.register_global_shortcut(
            toggle_shortcut(),
            [&app](const qf::Shortcut& s, qf::ShortcutState state) { on_toggle_shortcut(app, s, state); });
        !st.ok())
        app.error_stream() << "warning: the global shortcut " << toggle_shortcut().to_string()
                           << " is not available (" << st.message() << "); running without it" << std::endl;
    return {};
}

}  // namespace quillora

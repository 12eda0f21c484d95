/*
 * Chooses between hiding a window, ending the application and letting the window close, by its
 * label and whether the tray icon is shown.
 */
#include "src/window_close.hpp"

#include "src/config.hpp"

namespace quillora {

qf::CloseAction on_close_requested(qf::App& app, const std::string& label) {
    auto window = app.get_window(label);
    if (!window) return qf::CloseAction::Close;
    if (label == kOverlayLabel || (label == kMainLabel && app.tray_shown())) {
        (void)window->hide();
        return qf::CloseAction::Keep;
    }
    // Reached only when the tray icon isn't shown.
    if (label == kMainLabel) {
        app.exit(0);
        return qf::CloseAction::Keep;  // exit() destroys every window in order
    }
    return qf::CloseAction::Close;
}

}  // namespace quillora

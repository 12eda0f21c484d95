/*
 * Raises a window through three calls whose statuses are discarded; the main window is looked up
 * by label on every request.
 */
#include "src/menu/main_window.hpp"

#include "src/config.hpp"

namespace quillora {

void bring_forward(const qf::Window& window) {
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
}

void bring_main_window_forward(qf::App& app) {
    if (auto main = app.get_window(kMainLabel)) bring_forward(*main);
}

}  // namespace quillora

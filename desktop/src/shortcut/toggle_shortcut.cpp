#include "src/shortcut/toggle_shortcut.hpp"

#include "src/config.hpp"
#include "src/menu/main_window.hpp"

namespace quillora {

const qf::Shortcut& toggle_shortcut() {
    static const qf::Shortcut f9(qf::kNoModifiers, "F9");
    return f9;
}

void on_toggle_shortcut(qf::App& app, const qf::Shortcut& fired, qf::ShortcutState state) {
    if (!(fired == toggle_shortcut()) || state != qf::ShortcutState::Pressed) return;
    auto main = app.get_window(kMainLabel);
    if (!main) return;
    // A minimized window counts as visible, so F9 hides it too.
    auto visible = main->is_visible();
    if (visible.ok() && visible.value())
        (void)main->hide();
    else
        bring_forward(*main);
}

}  // namespace quillora

#pragma once
// F9, system-wide: hides the main window when it is visible, else brings it forward.

#include "framework/app.hpp"
#include "framework/shortcut.hpp"

namespace quillora {

const qf::Shortcut& toggle_shortcut();  // F9, no modifiers

void on_toggle_shortcut(qf::App& app, const qf::Shortcut& fired, qf::ShortcutState state);

}  // namespace quillora

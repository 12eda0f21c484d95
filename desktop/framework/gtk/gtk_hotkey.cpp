#include "framework/gtk/gtk_shell.hpp"

#include <keybinder.h>

namespace qf::gtk {

struct GlobalKeys::Binding {
    Shortcut shortcut;
    std::string keystring;
    ShortcutHandler handler;
};

namespace {

std::string keystring_of(const Shortcut& s) {
    std::string out;
    if (s.modifiers() & kControl) out += "<Ctrl>";
    if (s.modifiers() & kShift) out += "<Shift>";
    if (s.modifiers() & kAlt) out += "<Alt>";
    if (s.modifiers() & kSuper) out += "<Super>";
    return out + s.key();
}

void on_key(const char*, void* data) {
    auto* b = static_cast<GlobalKeys::Binding*>(data);
    // Key grabs deliver the press; a release is never reported here.
    if (b->handler) b->handler(b->shortcut, ShortcutState::Pressed);
}

}  // namespace

Status GlobalKeys::bind(const Shortcut& shortcut, ShortcutHandler handler) {
    static const bool initialised = [] {
        keybinder_init();
        return true;
    }();
    (void)initialised;
    if (!keybinder_supported()) return Status::error("global shortcuts need an X11 display");
    auto binding = std::make_unique<Binding>(Binding{shortcut, keystring_of(shortcut), std::move(handler)});
    // keybinder logs its own warning when the grab fails; the caller reports the failure once.
    const guint quiet = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    const bool bound = keybinder_bind(binding->keystring.c_str(), &on_key, binding.get());
    g_log_remove_handler(nullptr, quiet);
    if (!bound) return Status::error(shortcut.to_string() + " is already registered by another program");
    bindings_.push_back(std::move(binding));
    return {};
}

GlobalKeys::GlobalKeys() = default;

GlobalKeys::~GlobalKeys() {
    for (const auto& b : bindings_) keybinder_unbind(b->keystring.c_str(), &on_key);
}

}  // namespace qf::gtk

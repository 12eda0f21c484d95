#include "framework/gtk/gtk_shell.hpp"

#include <keybinder.h>

#include <algorithm>

#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; the core has a type of that name.
#undef Status

namespace qf::gtk {

struct GlobalKeys::Binding {
    Shortcut shortcut;
    std::string keystring;
    ShortcutHandler handler;
    unsigned keycode = 0;
    KeyRepeatFilter repeats;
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

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

unsigned keycode_of(const std::string& keystring) {
    guint keyval = 0;
    GdkModifierType mods;
    gtk_accelerator_parse(keystring.c_str(), &keyval, &mods);
    Display* x = x_display();
    return x && keyval ? XKeysymToKeycode(x, keyval) : 0;
}

// Longest gap between a press and its first auto-repeat, or between two repeats, on this server.
std::uint32_t repeat_window_ms() {
    std::uint32_t window = 1000;
    if (Display* x = x_display()) {
        if (XkbDescPtr xkb = XkbGetMap(x, 0, XkbUseCoreKbd)) {
            if (XkbGetControls(x, XkbRepeatKeysMask, xkb) == Success && xkb->ctrls)
                window = std::max<std::uint32_t>(xkb->ctrls->repeat_delay, xkb->ctrls->repeat_interval) + 250;
            XkbFreeKeyboard(xkb, 0, True);
        }
    }
    return window;
}

void on_key(const char*, void* data) {
    auto* b = static_cast<GlobalKeys::Binding*>(data);
    // A held key repeats its press; it toggles once.
    if (!b->repeats.press(keybinder_get_current_event_time())) return;
    if (b->handler) b->handler(b->shortcut, ShortcutState::Pressed);
}

}  // namespace

// Every window: the grab sends a key's release to whichever of our windows holds the keyboard
// by then, the root window or one of ours.
GdkFilterReturn GlobalKeys::on_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    const auto* ev = static_cast<const XEvent*>(xevent);
    if (ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    for (const auto& b : static_cast<GlobalKeys*>(self)->bindings_)
        if (b->keycode && b->keycode == ev->xkey.keycode) b->repeats.release(std::uint32_t(ev->xkey.time));
    return GDK_FILTER_CONTINUE;
}

Status GlobalKeys::bind(const Shortcut& shortcut, ShortcutHandler handler) {
    static const bool initialised = [] {
        keybinder_init();
        return true;
    }();
    (void)initialised;
    if (!keybinder_supported()) return Status::error("global shortcuts need an X11 display");
    auto binding = std::make_unique<Binding>(
        Binding{shortcut, keystring_of(shortcut), std::move(handler), 0, KeyRepeatFilter()});
    binding->keycode = keycode_of(binding->keystring);
    binding->repeats.set_repeat_window(repeat_window_ms());
    // keybinder logs its own warning when the grab fails; the caller reports the failure once.
    const guint quiet = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    const bool bound = keybinder_bind(binding->keystring.c_str(), &on_key, binding.get());
    g_log_remove_handler(nullptr, quiet);
    if (!bound) return Status::error(shortcut.to_string() + " is already registered by another program");
    if (bindings_.empty()) gdk_window_add_filter(nullptr, &GlobalKeys::on_event, this);
    bindings_.push_back(std::move(binding));
    return {};
}

GlobalKeys::GlobalKeys() = default;

GlobalKeys::~GlobalKeys() { unbind_all(); }

void GlobalKeys::unbind_all() {
    if (!bindings_.empty())
        gdk_window_remove_filter(nullptr, &GlobalKeys::on_event, this);
    for (const auto& b : bindings_) keybinder_unbind(b->keystring.c_str(), &on_key);
    bindings_.clear();
}

}  // namespace qf::gtk

#pragma once
// The GTK side of the menu bar, the tray indicator and the global keys. The backend owns one of
// each and hands them its native windows.

#include "framework/menu.hpp"
#include "framework/shortcut.hpp"
#include "framework/status.hpp"
#include "framework/tray.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qf::gtk {

// The GDK key and modifiers of an accelerator such as "CmdOrCtrl+=".
struct KeyCombo {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};
Result<KeyCombo> key_combo(std::string_view accelerator);

// Puts a menu bar above the web view of window and answers the bar. Custom items go to on_item;
// predefined ones act on the window and its web view themselves, Quit through on_quit. The bar
// is hidden while the window is undecorated; its keys work either way.
Result<GtkWidget*> install_menu_bar(GtkWindow* window, WebKitWebView* web, const MenuBar& menu,
                                    MenuEventHandler on_item, std::function<void()> on_quit);

// An AppIndicator (StatusNotifierItem) with a menu. The icon is written as a PNG into a folder
// of its own under the user's runtime directory, removed again with the tray.
class Tray {
public:
    static Result<std::unique_ptr<Tray>> create(const TrayConfig& config, const std::string& app_identifier,
                                                MenuEventHandler on_item, TrayIconEventHandler on_icon,
                                                TrayPresenceHandler on_presence);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

private:
    Tray();
    struct Item;
    GObject* indicator_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::string icon_dir_;
    std::string icon_file_;
    MenuEventHandler on_item_;
    TrayIconEventHandler on_icon_;
    TrayPresenceHandler on_presence_;
    std::vector<std::unique_ptr<Item>> items_;
};

// X11 key grabs on the root window through keybinder.
class GlobalKeys {
public:
    GlobalKeys();
    ~GlobalKeys();
    void unbind_all();
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

    // Fails when another client already holds the key.
    Status bind(const Shortcut& shortcut, ShortcutHandler handler);

    struct Binding;

private:
    // Sees each key release, so a held key's auto-repeat is not taken for new presses.
    static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
    std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace qf::gtk

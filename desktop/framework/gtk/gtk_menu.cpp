/*
 * Builds a GTK menu bar from a MenuBar description, puts it above the window's web view and
 * carries out its items. install_menu_bar drops the items this desktop has no use for, checks the
 * custom accelerators through key_combo, then builds the widgets and rearranges the window. Each
 * item other than a separator carries its own ItemAction, which on_activate receives: a custom
 * item reports its id to the handler, a predefined one goes to run_predefined. The two callbacks
 * are shared by the items of a bar.
 */
#include "framework/gtk/gtk_shell.hpp"

#include <cctype>
#include <memory>

namespace qf::gtk {

namespace {

// What one menu item needs when it is activated; owned by the item widget.
struct ItemAction {
    MenuItem item;
    // Window and web view are plain pointers with no reference taken, so both must live as long as
    // the menu item can be activated.
    GtkWindow* window;
    WebKitWebView* web;
    std::shared_ptr<MenuEventHandler> on_item;
    std::shared_ptr<std::function<void()>> on_quit;
};

// Hide, Hide Others, Show All and Services are application-level ideas of one desktop; an X11
// window manager has nothing to give them to.
bool unsupported_here(PredefinedItem item) {
    return item == PredefinedItem::Services || item == PredefinedItem::Hide ||
           item == PredefinedItem::HideOthers || item == PredefinedItem::ShowAll;
}

// A custom item shows its own text even when that is empty. A predefined item without text falls
// back to a name: About with the name "Notes" gives "About Notes", and without a name it gets
// predefined_name like the others.
std::string item_text(const MenuItem& item) {
    if (item.kind == MenuItem::Kind::Custom || !item.text.empty()) return item.text;
    if (item.predefined == PredefinedItem::About && item.about && item.about->name)
        return "About " + *item.about->name;
    return std::string(predefined_name(item.predefined));
}

// Accelerators shown next to predefined items. Only those marked real are bound: the editing
// keys stay with the page's own editor, the menu merely names them.
struct PredefinedKeys {
    const char* accelerator;
    bool real;
};

PredefinedKeys predefined_keys(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Undo: return {"Ctrl+Z", false};
        case PredefinedItem::Redo: return {"Ctrl+Shift+Z", false};
        case PredefinedItem::Cut: return {"Ctrl+X", false};
        case PredefinedItem::Copy: return {"Ctrl+C", false};
        case PredefinedItem::Paste: return {"Ctrl+V", false};
        case PredefinedItem::SelectAll: return {"Ctrl+A", false};
        case PredefinedItem::Quit: return {"Ctrl+Q", true};
        case PredefinedItem::Fullscreen: return {"F11", true};
        // A null accelerator makes install_menu_bar skip the key step, so the item shows no key
        // and binds none.
        default: return {nullptr, false};
    }
}

void show_about(GtkWindow* window, const std::string& title, const AboutMetadata& about) {
    auto* dialog = gtk_about_dialog_new();
    auto* d = GTK_ABOUT_DIALOG(dialog);
    if (about.close_label)
        if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
            close && GTK_IS_BUTTON(close))
            gtk_button_set_label(GTK_BUTTON(close), about.close_label->c_str());
    if (about.name) gtk_about_dialog_set_program_name(d, about.name->c_str());
    if (about.version) gtk_about_dialog_set_version(d, about.version->c_str());
    if (about.copyright) gtk_about_dialog_set_copyright(d, about.copyright->c_str());
    if (about.website) gtk_about_dialog_set_website(d, about.website->c_str());
    if (about.website_label) gtk_about_dialog_set_website_label(d, about.website_label->c_str());
    // The caller owns the list but not the pixbufs in it, hence g_list_free without unreferencing
    // the icons.
    if (GList* icons = gtk_window_get_default_icon_list()) {
        gtk_about_dialog_set_logo(d, GDK_PIXBUF(icons->data));
        g_list_free(icons);
    }
    // After the name, which titles the box in the process locale; it speaks the application's.
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Nothing waits for the dialog: it is shown, the main loop goes on, and any response, closing
    // included, destroys it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void run_predefined(const ItemAction& a) {
    auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(a.web, command); };
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(a.window));
    // A window not yet realized has no GdkWindow; its state then counts as zero, so Fullscreen
    // enters full screen rather than leaving it.
    const auto state = native ? gdk_window_get_state(native) : GdkWindowState(0);
    switch (a.item.predefined) {
        case PredefinedItem::About:
            show_about(a.window, item_text(a.item), a.item.about.value_or(AboutMetadata{}));
            break;
        case PredefinedItem::Quit: (*a.on_quit)(); break;
        case PredefinedItem::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
        case PredefinedItem::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
        case PredefinedItem::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
        case PredefinedItem::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
        case PredefinedItem::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
        case PredefinedItem::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case PredefinedItem::Fullscreen:
            if (state & GDK_WINDOW_STATE_FULLSCREEN)
                gtk_window_unfullscreen(a.window);
            else
                gtk_window_fullscreen(a.window);
            break;
        case PredefinedItem::Minimize: gtk_window_iconify(a.window); break;
        case PredefinedItem::Maximize:
            if (gtk_window_is_maximized(a.window))
                gtk_window_unmaximize(a.window);
            else
                gtk_window_maximize(a.window);
            break;
        case PredefinedItem::CloseWindow: gtk_window_close(a.window); break;  // as the title bar would
        default: break;
    }
}

void on_activate(GtkMenuItem*, gpointer data) {
    const auto& a = *static_cast<ItemAction*>(data);
    if (a.item.kind == MenuItem::Kind::Custom) {
        // An empty handler is allowed; the activation is then dropped.
        if (*a.on_item) (*a.on_item)(MenuEvent{a.item.id});
    } else {
        run_predefined(a);
    }
}

}  // namespace

// Turns accelerator text into the key value and modifier mask GTK binds. A parsed key "Z" with
// ctrl and shift becomes the key value of lower-case z with GDK_CONTROL_MASK and GDK_SHIFT_MASK;
// Shift is carried by the mask, not by the letter's case.
Result<KeyCombo> key_combo(std::string_view accelerator) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return Status::error("cannot read the accelerator \"" + std::string(accelerator) + "\"");
    KeyCombo combo;
    const auto& key = parsed->key;
    // A one-byte key is taken as a character, a longer one as a GDK key name such as "F11". The
    // cast to unsigned char matters because std::tolower is undefined for negative values.
    if (key.size() == 1)
        combo.key = gdk_unicode_to_keyval(gunichar(std::tolower(static_cast<unsigned char>(key[0]))));
    else
        combo.key = gdk_keyval_from_name(key.c_str());
    // GDK answers a character that has no key symbol of its own with the code point plus the
    // 0x01000000 bit; such keys are refused together with unknown names.
    if (combo.key == 0 || combo.key == GDK_KEY_VoidSymbol || (combo.key & 0x01000000))
        return Status::error("no key \"" + key + "\" in the accelerator \"" + std::string(accelerator) + "\"");
    guint mods = 0;
    if (parsed->ctrl) mods |= GDK_CONTROL_MASK;
    if (parsed->shift) mods |= GDK_SHIFT_MASK;
    if (parsed->alt) mods |= GDK_MOD1_MASK;
    if (parsed->super) mods |= GDK_SUPER_MASK;
    combo.mods = GdkModifierType(mods);
    return combo;
}

// A hidden menu bar would switch its items' keys off with it.
static gboolean accel_while_sensitive(GtkWidget* widget, guint, gpointer) { return gtk_widget_is_sensitive(widget); }

Result<GtkWidget*> install_menu_bar(GtkWindow* window, WebKitWebView* web, const MenuBar& requested,
                                    MenuEventHandler on_item, std::function<void()> on_quit) {
    if (!window || !web) return Status::error("the window has no web view");
    // The rest works on this filtered copy, so the accelerator of a dropped item is never checked
    // or bound.
    const MenuBar menu = without_items(requested, &unsupported_here);
    auto handler = std::make_shared<MenuEventHandler>(std::move(on_item));
    auto quit = std::make_shared<std::function<void()>>(std::move(on_quit));

    // Check every accelerator before any widget exists, so a failure leaves the window as it was.
    for (const auto& sub : menu.submenus)
        for (const auto& item : sub.items)
            if (item.kind == MenuItem::Kind::Custom && !item.accelerator.empty())
                if (auto combo = key_combo(item.accelerator); !combo.ok()) return Status::error(combo.message());

    GtkAccelGroup* accels = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& sub : menu.submenus) {
        GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
        GtkWidget* list = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(list), accels);
        for (const auto& item : sub.items) {
            if (item.kind == MenuItem::Kind::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(list), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* widget = gtk_menu_item_new_with_label(item_text(item).c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            const char* accel = item.kind == MenuItem::Kind::Custom ? item.accelerator.c_str()
                                                                    : predefined_keys(item.predefined).accelerator;
            const bool real = item.kind == MenuItem::Kind::Custom || predefined_keys(item.predefined).real;
            if (accel && *accel) {
                // The result is used without asking ok(): custom accelerators passed the loop
                // above, and the others are the fixed strings of predefined_keys. A new string
                // there must be one key_combo can read.
                auto combo = key_combo(accel);
                if (real) {
                    gtk_widget_add_accelerator(widget, "activate", accels, combo.value().key, combo.value().mods,
                                               GTK_ACCEL_VISIBLE);
                    g_signal_connect(widget, "can-activate-accel", G_CALLBACK(&accel_while_sensitive), nullptr);
                } else
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))),
                                              combo.value().key, combo.value().mods);
            }
            // The item is copied because menu is local and ends with this function. The closure's
            // destroy notifier deletes the action when the signal connection goes, at the latest
            // with the widget.
            auto* action = new ItemAction{item, window, web, handler, quit};
            g_signal_connect_data(widget, "activate", G_CALLBACK(&on_activate), action,
                                  [](gpointer p, GClosure*) { delete static_cast<ItemAction*>(p); },
                                  GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(list), widget);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }

    // The web view is the window's only child; it moves into a box below the bar. Taking it out
    // of the window takes the window's keyboard focus with it: the first arrow key would then only
    // move the focus back into the view (and never reach the page), and other keys would go
    // nowhere. The view gets the focus back once it is in its place.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // Has to be read before the child is removed, since removal clears the window's focus.
    GtkWidget* focus = gtk_window_get_focus(window);
    const bool focus_in_child = focus && child && (focus == child || gtk_widget_is_ancestor(focus, child));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (child) {
        // The window may hold the last reference, and gtk_container_remove drops it; the extra one
        // keeps the view alive until the box has taken it over. The focused widget gets the same
        // protection.
        g_object_ref(child);
        if (focus_in_child) g_object_ref(focus);
        gtk_container_remove(GTK_CONTAINER(window), child);
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    if (child) gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_window_add_accel_group(window, accels);
    // The window now holds its own reference to the group, so the one from its creation is given
    // up.
    g_object_unref(accels);
    gtk_widget_show_all(box);
    // Must follow gtk_widget_show_all, which would bring the bar back into view.
    if (!gtk_window_get_decorated(window)) gtk_widget_hide(bar);
    // Three cases: focus inside the moved child returns to the same widget, no focus at all goes
    // to the web view, and focus elsewhere is left alone.
    if (focus_in_child) {
        gtk_widget_grab_focus(focus);
        g_object_unref(focus);
    } else if (!focus) {
        gtk_widget_grab_focus(GTK_WIDGET(web));
    }
    if (child) g_object_unref(child);
    // The box owns the bar; the caller gets a borrowed pointer and must not unreference it.
    return bar;
}

}  // namespace qf::gtk

#include "framework/gtk/gtk_shell.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <glib/gstdio.h>
#include <unistd.h>

namespace qf::gtk {

struct Tray::Item {
    Tray* tray;
    std::string id;
};

namespace {

std::string sanitized(const std::string& id) {
    std::string out;
    for (char c : id) out.push_back(g_ascii_isalnum(c) ? c : '_');
    return out.empty() ? "tray" : out;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const TrayConfig& config, const std::string& app_identifier,
                                           MenuEventHandler on_item, TrayIconEventHandler on_icon,
                                           TrayPresenceHandler on_presence) {
    const auto& icon = config.icon;
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4)
        return Status::error("the tray icon is not " + std::to_string(icon.width) + " x " +
                             std::to_string(icon.height) + " RGBA");

    std::unique_ptr<Tray> tray(new Tray());
    tray->on_item_ = std::move(on_item);
    tray->on_icon_ = std::move(on_icon);
    tray->on_presence_ = std::move(on_presence);

    // Indicator hosts load the icon by name from a theme path, so it has to be a file.
    std::string base = std::string(g_get_user_runtime_dir()) + "/" + app_identifier + "-tray-" +
                       std::to_string(getpid());
    if (g_mkdir_with_parents(base.c_str(), 0700) != 0)
        return Status::error("cannot create the tray icon folder " + base + ": " + g_strerror(errno));
    tray->icon_dir_ = base;
    const std::string name = sanitized(config.id);
    tray->icon_file_ = base + "/" + name + ".png";
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, tray->icon_file_.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
    if (!saved) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return Status::error("cannot write the tray icon: " + message);
    }

    GtkWidget* activation_target = nullptr;
    tray->menu_ = gtk_menu_new();
    g_object_ref_sink(tray->menu_);
    for (const auto& item : config.menu) {
        if (item.kind == MenuItem::Kind::Separator) {
            gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), gtk_separator_menu_item_new());
            continue;
        }
        if (item.kind != MenuItem::Kind::Custom)
            return Status::error("a tray menu holds custom items only");
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        auto& data = tray->items_.emplace_back(std::make_unique<Item>(Item{tray.get(), item.id}));
        if (item.id == config.activation_item) activation_target = widget;
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                             auto* it = static_cast<Item*>(p);
                             if (it->tray->on_item_) it->tray->on_item_(MenuEvent{it->id});
                         }),
                         data.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
    }

    gtk_widget_show_all(tray->menu_);

    // The indicator fetches the session bus and looks for the tray watcher at the same time; when
    // the watcher's answer comes first it never registers, and the icon is missing for the life of
    // the process. With the bus already connected its own fetch completes on the next turn of the
    // main loop, ahead of any answer from the bus. Without a session bus it fails as before.
    tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);

    AppIndicator* indicator =
        app_indicator_new_with_path(config.id.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    base.c_str());
    if (!indicator) return Status::error("cannot create the tray indicator");
    tray->indicator_ = G_OBJECT(indicator);
    // Indicator hosts show the title where a tray tooltip would be.
    app_indicator_set_title(indicator, config.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    // The indicator protocol reports no plain clicks (the host opens the menu on them itself);
    // the one activation it reports, its secondary one, is taken by a shown, enabled item only.
    if (activation_target) app_indicator_set_secondary_activate_target(indicator, activation_target);
    // Connected means a StatusNotifierWatcher took the item; without one the icon shows nowhere
    // on a plain X11 desktop.
    g_signal_connect(indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer p) {
                         auto* t = static_cast<Tray*>(p);
                         if (t->on_presence_) t->on_presence_(connected);
                     }),
                     tray.get());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::Tray() = default;

Tray::~Tray() {
    if (indicator_) {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
    }
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    if (bus_) g_object_unref(bus_);
    if (!icon_file_.empty()) g_remove(icon_file_.c_str());
    if (!icon_dir_.empty()) g_rmdir(icon_dir_.c_str());
}

}  // namespace qf::gtk

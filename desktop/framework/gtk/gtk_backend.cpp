#include "framework/gtk/gtk_backend.hpp"

#include "framework/gtk/gtk_shell.hpp"

#include "framework/crash_recovery.hpp"
#include "framework/ipc.hpp"
#include "framework/trace.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Xlib defines Status as a macro; the core has a type of that name.
#undef Status

#include "framework/gtk/gtk_ipc.hpp"
#include "framework/gtk/gtk_webdriver.hpp"

#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace qf::gtk {

class GtkBackend;

namespace {

struct View {
    GtkBackend* backend = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string deferred_url;  // a hidden window's page, loaded when the window is first shown or scripted
    // Scripts for a deferred page wait for it, so they do not run in the blank page before it.
    bool awaiting_page = false;
    std::vector<std::pair<std::string, EvalCallback>> queued_scripts;
    BridgeHandler bridge;     // the channel's handler with reply; knows this view's label
    LastPress last_press;     // for start_dragging
    Size min_size;            // the configured minimum, restored after minimal mode
    GtkWidget* menu_bar = nullptr;  // shown only while the window has its decorations
    bool alive = true;
    // The committed document is one of our own origin: what the clipboard switch returns to when a
    // navigation it was turned off for does not replace the document after all.
    bool document_ours = false;
    std::vector<std::string> after_load;  // eval_when_loaded during a later load
    CrashReloadPolicy crashes;
};

// The engine's URL patterns match a host without its port; the call gate checks the port.
std::string allow_pattern(const std::string& origin) {
    auto authority = origin.find("://");
    auto port = origin.rfind(':');
    std::string base = port != std::string::npos && port > authority + 2 && origin.find(']', port) == std::string::npos
                           ? origin.substr(0, port)
                           : origin;
    return base + "/*";
}

// A window with drag and drop enabled takes drags from other programs itself, so its page never
// sees them (nothing here asks for what they carry); drags within our own views stay the page's.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

gboolean refuse_outside_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_outside(context)) return FALSE;
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
}

gboolean refuse_outside_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_outside(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void hide_outside_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (from_outside(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void take_outside_drags(WebKitWebView* web) {
    g_signal_connect(web, "drag-motion", G_CALLBACK(&refuse_outside_motion), nullptr);
    g_signal_connect(web, "drag-drop", G_CALLBACK(&refuse_outside_drop), nullptr);
    g_signal_connect(web, "drag-leave", G_CALLBACK(&hide_outside_leave), nullptr);
}

// The engine's clipboard setting is per view, not per origin: it is on only while the view holds a
// document of our own origin. It goes off before any navigation elsewhere is let through (the
// setting reaches the web process ahead of the decision), and on again once our page commits.
void set_clipboard_access(WebKitWebView* web, bool allowed) {
    auto* settings = webkit_web_view_get_settings(web);
    if (bool(webkit_settings_get_javascript_can_access_clipboard(settings)) != allowed)
        webkit_settings_set_javascript_can_access_clipboard(settings, allowed);
}

// A blob URL's document has the origin of the page that made it.
bool of_origin(const gchar* uri, const std::string& origin) {
    if (!uri) return false;
    std::string_view u(uri);
    if (u.substr(0, 5) == "blob:") u.remove_prefix(5);
    return origin_of(u) == origin;
}

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

class GtkBackend final : public Backend {
public:
    ~GtkBackend() override;

    Status init(const BackendOptions& options, BackendHost& host) override;
    std::string post_message_function(const std::string& channel) const override {
        // The handler is taken at document start, before a page script could replace it.
        return "(function () { var h = window.webkit.messageHandlers." + channel +
               "; return function (m) { return h.postMessage(m); }; })()";
    }

    void run() override;
    void quit() override;
    void wake(std::function<void()> task) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    Status create_window(const WindowConfig& config, const std::string& url,
                         const std::vector<std::string>& init_scripts) override;
    void destroy_window(std::string_view label) override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Status set_focus(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Status eval(std::string_view label, const std::string& script, EvalCallback done) override;
    Status eval_when_loaded(std::string_view label, const std::string& script) override;
    Status set_menu_bar(std::string_view label, const MenuBar& menu, MenuEventHandler on_item) override;
    Status create_tray(const TrayConfig& tray, MenuEventHandler on_item, TrayIconEventHandler on_icon,
                       TrayPresenceHandler on_presence) override;
    Status register_global_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
    void unregister_global_shortcuts() override { keys_.unbind_all(); }

    Result<Size> inner_size(std::string_view label) override;
    Result<Size> outer_size(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Status set_size(std::string_view label, Size logical) override;
    Status set_always_on_top(std::string_view label, bool value) override;
    Status set_decorations(std::string_view label, bool value) override;
    Status set_resizable(std::string_view label, bool value) override;
    Status start_dragging(std::string_view label) override;
    void file_dialog(std::string_view label, const FileDialogOptions& options, FileDialogCallback done) override;
    void open_uri(const std::string& uri, StatusCallback done) override;

private:
    View* find(std::string_view label);
    static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer view);
    static void on_page_agreed_close(WebKitWebView*, gpointer view);
    static void on_destroy(GtkWidget*, gpointer view);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer view);
    static void on_web_process_terminated(WebKitWebView* web, WebKitWebProcessTerminationReason reason,
                                          gpointer view);
    static gboolean on_signal(gpointer self);
    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer view);
    static gboolean on_load_failed(WebKitWebView* web, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer view);
    static void on_driver_close(WebKitWebView*, gpointer self);
    static void load_deferred(View* view);

    BackendOptions options_;
    BackendHost* host_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::thread::id main_thread_;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
    std::vector<std::unique_ptr<View>> retired_;  // destroyed views; signal data must outlive them
    std::vector<guint> signal_sources_;
    bool running_ = false;
    std::unique_ptr<Tray> tray_;
    GlobalKeys keys_;
    bool quit_requested_ = false;
    std::string first_label_;  // the window a WebDriver session drives
};

std::unique_ptr<Backend> create_backend() { return std::make_unique<GtkBackend>(); }

GtkBackend::~GtkBackend() {
    for (auto id : signal_sources_) g_source_remove(id);
    for (auto& [label, view] : views_) {
        view->alive = false;
        if (view->window) gtk_widget_destroy(view->window);
    }
    if (context_) g_object_unref(context_);
}

Status GtkBackend::init(const BackendOptions& options, BackendHost& host) {
    options_ = options;
    host_ = &host;
    main_thread_ = std::this_thread::get_id();

    // Wayland has no global key grab, no placement and no keep-above.
    gdk_set_allowed_backends("x11");
    g_set_prgname(options.program_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return Status::error("cannot open the X11 display \"" + env_or("DISPLAY", "") + "\"");
    trace("gtk ready");

    // Our own data folders: the default context shares local storage with every WebKit program.
    auto data_dir = std::string(g_get_user_data_dir()) + "/" + options.app_identifier;
    auto cache_dir = std::string(g_get_user_cache_dir()) + "/" + options.app_identifier;
    auto* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                  "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(context_, options.scheme.c_str(), &GtkBackend::on_scheme,
                                           this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    // Secure so the origin is trustworthy, CORS-enabled so module scripts may load from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    if (options.webdriver)
        allow_webdriver(context_, options.program_name, [this]() -> WebKitWebView* {
            auto* view = find(first_label_);
            return view && view->alive ? view->web : nullptr;
        });

    const auto& icon = options.default_icon;
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == std::size_t(icon.width) * std::size_t(icon.height) * 4) {
        GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                      icon.height, icon.width * 4);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }

    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        signal_sources_.push_back(g_unix_signal_add(sig, &GtkBackend::on_signal, this));
    return {};
}

gboolean GtkBackend::on_signal(gpointer self) {
    static_cast<GtkBackend*>(self)->host_->on_terminate_requested();
    return G_SOURCE_CONTINUE;
}

void GtkBackend::run() {
    if (quit_requested_) return;
    running_ = true;
    gtk_main();
    running_ = false;
    // Let the destroyed views hand their last local-storage writes to the network process.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void GtkBackend::quit() {
    quit_requested_ = true;
    if (running_) gtk_main_quit();
}

void GtkBackend::wake(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

View* GtkBackend::find(std::string_view label) {
    auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second.get();
}

Status GtkBackend::create_window(const WindowConfig& config, const std::string& url,
                                 const std::vector<std::string>& init_scripts) {
    if (find(config.label)) return Status::error("a window labelled " + config.label + " exists");
    auto view = std::make_unique<View>();
    view->backend = this;
    view->label = config.label;

    view->content = webkit_user_content_manager_new();
    // One manager per window, so a message always names the window it came from.
    view->bridge = [v = view.get()](std::string header, std::optional<std::string> payload, IpcReply reply) {
        if (!v->alive) return;
        const gchar* uri = webkit_web_view_get_uri(v->web);
        v->backend->host_->on_ipc_message(v->label, std::move(header), uri ? uri : "", std::move(payload),
                                          std::move(reply));
    };
    connect_bridge(view->content, options_.bridge_channel, &view->bridge);
    const std::string allow = allow_pattern(options_.page_origin);
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    for (const auto& source : init_scripts) {
        auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                              nullptr);
        webkit_user_content_manager_add_script(view->content, script);
        webkit_user_script_unref(script);
    }

    // Later windows share the first window's web process: one engine process less to start and
    // to keep in memory, and local storage needs no cross-process hop between the windows.
    WebKitWebView* related = views_.empty() ? nullptr : views_.begin()->second->web;
    // Only a view made for automation accepts a session's commands; it shows the warning bar.
    const gboolean driven = options_.webdriver && views_.empty();
    view->web = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                       "user-content-manager", view->content, nullptr))
                        : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                       "user-content-manager", view->content,
                                                       "is-controlled-by-automation", driven, nullptr));
    if (driven) {
        first_label_ = config.label;
        // The driver ends its session by closing the view; the program ends with it.
        g_signal_connect(view->web, "close", G_CALLBACK(&GtkBackend::on_driver_close), this);
    }
    g_object_unref(view->content);  // the web view holds it
    trace("web view made", config.label);
    auto* settings = webkit_web_view_get_settings(view->web);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("QUILLORA_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, std::getenv("QUILLORA_CONSOLE") != nullptr);
    // Clipboard reads without a gesture are for our own pages only: set_clipboard_access follows each load.
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    g_signal_connect(view->web, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), view.get());
    g_signal_connect(view->web, "create", G_CALLBACK(&refuse_popup), nullptr);
    track_button_presses(GTK_WIDGET(view->web), &view->last_press);
    if (config.drag_drop_enabled) take_outside_drags(view->web);
    g_signal_connect(view->web, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), view.get());
    g_signal_connect(view->web, "load-failed", G_CALLBACK(&GtkBackend::on_load_failed), view.get());
    g_signal_connect(view->web, "web-process-terminated",
                     G_CALLBACK(&GtkBackend::on_web_process_terminated), view.get());

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view->window = window;
    auto* win = GTK_WINDOW(window);
    // Under WebDriver, WebKit keeps page dialogs itself, so the driver's alert commands reach them.
    if (!options_.webdriver) g_signal_connect(view->web, "script-dialog", G_CALLBACK(&on_script_dialog), window);
    view->min_size = {config.min_width, config.min_height};
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_deletable(win, config.closable);
    gtk_window_set_keep_above(win, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    gtk_window_set_accept_focus(win, config.focusable);
    gtk_window_set_focus_on_map(win, config.focus);
    if (config.center)
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    else if (config.x && config.y)
        gtk_window_move(win, *config.x, *config.y);
    if (config.maximized) gtk_window_maximize(win);
    if (config.fullscreen) gtk_window_fullscreen(win);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->web));
    gtk_widget_show(GTK_WIDGET(view->web));
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), view.get());
    // A driven view's "close" belongs to the driver (above).
    if (!driven) g_signal_connect(view->web, "close", G_CALLBACK(&GtkBackend::on_page_agreed_close), view.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), view.get());

    // A hidden window's page waits until the window is first shown or a script is sent to it: both
    // pages share one web process, so a page nobody sees yet would hold up the one the author
    // waits for and keep a second copy of the web app in memory from the start.
    if (config.visible) {
        webkit_web_view_load_uri(view->web, url.c_str());
        trace("page requested", config.label);
    } else {
        view->deferred_url = url;
        view->awaiting_page = true;
    }
    if (config.visible)
        gtk_widget_show(window);
    else
        gtk_widget_realize(window);  // a native window exists from the start, unmapped

    views_.emplace(config.label, std::move(view));
    trace("window created", config.label);
    return {};
}

void GtkBackend::destroy_window(std::string_view label) {
    if (auto* view = find(label)) gtk_widget_destroy(view->window);
}

// A navigation that fails or is cancelled before it commits (another one took its place, or the
// page stopped it) leaves the document it would have replaced: so does the clipboard switch.
gboolean GtkBackend::on_load_failed(WebKitWebView* web, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (view->alive) set_clipboard_access(web, view->document_ours);
    return FALSE;
}

void GtkBackend::on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (trace_enabled()) {
        static const char* names[] = {"load started", "load redirected", "load committed", "load finished"};
        const gchar* uri = webkit_web_view_get_uri(web);
        trace(names[event], uri ? uri : "");
    }
    if (!view->alive) return;
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED || event == WEBKIT_LOAD_COMMITTED) {
        const gchar* uri = webkit_web_view_get_uri(web);
        if (event == WEBKIT_LOAD_COMMITTED) view->document_ours = of_origin(uri, view->backend->options_.page_origin);
        // Until our page has committed, the document may still be another origin's.
        set_clipboard_access(web, event == WEBKIT_LOAD_COMMITTED && view->document_ours);
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (!view->after_load.empty()) {
        auto scripts = std::move(view->after_load);
        view->after_load.clear();
        for (const auto& script : scripts)
            webkit_web_view_evaluate_javascript(web, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
    }
    if (view->awaiting_page && view->deferred_url.empty()) {
        view->awaiting_page = false;
        auto queued = std::move(view->queued_scripts);
        view->queued_scripts.clear();
        for (auto& [script, done] : queued) view->backend->eval(view->label, script, std::move(done));
    }
}

void GtkBackend::on_driver_close(WebKitWebView*, gpointer self) {
    static_cast<GtkBackend*>(self)->host_->on_terminate_requested();
}

void GtkBackend::load_deferred(View* view) {
    if (view->deferred_url.empty()) return;
    auto url = std::move(view->deferred_url);
    view->deferred_url.clear();
    trace("hidden page requested", view->label);
    webkit_web_view_load_uri(view->web, url.c_str());
}

// A close request goes to the page first: its beforeunload may hold text not saved anywhere. The
// page's "close" then carries the request on. A second request while the page has not answered
// (a hung page) goes on without it, so the window can always be closed.
gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<View*>(data);
    switch (close_ask(view->window)) {
        case CloseAsk::Idle:
            set_close_ask(view->window, CloseAsk::Waiting);
            webkit_web_view_try_close(view->web);
            return TRUE;
        case CloseAsk::Questioning:
            return TRUE;
        case CloseAsk::Waiting:
            break;
    }
    set_close_ask(view->window, CloseAsk::Idle);
    return view->backend->host_->on_close_requested(view->label) ? FALSE : TRUE;
}

void GtkBackend::on_page_agreed_close(WebKitWebView*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->alive) return;
    set_close_ask(view->window, CloseAsk::Idle);
    if (view->backend->host_->on_close_requested(view->label)) gtk_widget_destroy(view->window);
}

void GtkBackend::on_destroy(GtkWidget*, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->alive) return;
    view->alive = false;
    auto* self = view->backend;
    g_signal_handlers_disconnect_by_data(view->content, view);
    g_signal_handlers_disconnect_by_data(view->content, &view->bridge);
    g_signal_handlers_disconnect_by_data(view->web, view);
    g_signal_handlers_disconnect_by_data(view->web, &view->last_press);
    g_signal_handlers_disconnect_by_data(view->web, view->window);
    for (auto& [script, done] : view->queued_scripts)
        if (done) done(Status::error("window " + view->label + " was destroyed"));
    view->queued_scripts.clear();
    auto it = self->views_.find(view->label);
    std::string label = view->label;
    if (it != self->views_.end()) {
        self->retired_.push_back(std::move(it->second));
        self->views_.erase(it);
    }
    self->host_->on_window_destroyed(label);
}

gboolean GtkBackend::on_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    // The program never opens a popup window of its own.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return decide_new_window(decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on a page that ignores the drop would replace the application page.
    if (uri && g_str_has_prefix(uri, "file:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A document of another origin (in the view or in a frame of it) never finds reads allowed.
    if (!of_origin(uri, static_cast<View*>(data)->backend->options_.page_origin))
        set_clipboard_access(web, false);
    return FALSE;
}

void GtkBackend::on_web_process_terminated(WebKitWebView* web, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* view = static_cast<View*>(data);
    trace("web process ended",
          view->label + (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? " (over its memory limit)" : " (crashed)"));
    if (view->crashes.reload_after_crash(CrashReloadPolicy::Clock::now())) {
        webkit_web_view_reload(web);
        return;
    }
    // Under the page's own address, so a reload (the button, the menu, the key) asks for it again.
    const std::string uri = webkit_web_view_get_uri(web) ? webkit_web_view_get_uri(web) : "about:blank";
    webkit_web_view_load_alternate_html(web, crash_page_html().c_str(), uri.c_str(), uri.c_str());
}

void GtkBackend::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    auto reply = backend->host_->on_scheme_request(webkit_uri_scheme_request_get_uri(request));
    trace("served", webkit_uri_scheme_request_get_uri(request));
    auto* body = new std::string(std::move(reply.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

Status GtkBackend::eval_when_loaded(std::string_view label, const std::string& script) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    // A deferred first page queues scripts in eval already; this covers a load after it.
    if (!view->awaiting_page && webkit_web_view_is_loading(view->web)) {
        view->after_load.push_back(script);
        return {};
    }
    return eval(label, script, {});
}

Status GtkBackend::set_menu_bar(std::string_view label, const MenuBar& menu, MenuEventHandler on_item) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    auto bar = install_menu_bar(GTK_WINDOW(view->window), view->web, menu, std::move(on_item),
                                [this] { host_->on_terminate_requested(); });
    if (!bar.ok()) return Status::error(bar.message());
    view->menu_bar = bar.value();
    return {};
}

Status GtkBackend::create_tray(const TrayConfig& tray, MenuEventHandler on_item, TrayIconEventHandler on_icon,
                               TrayPresenceHandler on_presence) {
    if (tray_) return Status::error("a tray icon exists already");
    auto created = Tray::create(tray, options_.app_identifier, std::move(on_item), std::move(on_icon),
                                std::move(on_presence));
    if (!created.ok()) return Status::error(created.message());
    tray_ = std::move(created.value());
    return {};
}

Status GtkBackend::register_global_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
    return keys_.bind(shortcut, std::move(handler));
}

Status GtkBackend::show(std::string_view label) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    load_deferred(view);
    gtk_widget_show(view->window);
    return {};
}

Status GtkBackend::hide(std::string_view label) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    gtk_widget_hide(view->window);
    return {};
}

Status GtkBackend::unminimize(std::string_view label) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    gtk_window_deiconify(GTK_WINDOW(view->window));
    return {};
}

Status GtkBackend::set_focus(std::string_view label) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    GdkWindow* native = gtk_widget_get_window(view->window);
    if (!native) return Status::error("window " + std::string(label) + " is not realized");
    // Focus-stealing prevention refuses a zero timestamp.
    guint32 stamp = GDK_IS_X11_WINDOW(native) ? gdk_x11_get_server_time(native) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(view->window), stamp);
    return {};
}

Result<bool> GtkBackend::is_visible(std::string_view label) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    return bool(gtk_widget_get_visible(view->window));
}

Status GtkBackend::eval(std::string_view label, const std::string& script, EvalCallback done) {
    auto* view = find(label);
    if (!view) return Status::error("window not found: " + std::string(label));
    if (view->awaiting_page) {
        view->queued_scripts.emplace_back(script, std::move(done));
        load_deferred(view);
        return {};
    }
    if (!done) {
        webkit_web_view_evaluate_javascript(view->web, script.c_str(), gssize(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }
    auto* heap = new EvalCallback(std::move(done));
    webkit_web_view_evaluate_javascript(
        view->web, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<EvalCallback> cb(static_cast<EvalCallback*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (!value) {
                (*cb)(Status::error(error ? error->message : "evaluation failed"));
                if (error) g_error_free(error);
                return;
            }
            gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            std::string text = json ? json : "null";
            g_free(json);
            g_object_unref(value);
            (*cb)(text);
        },
        heap);
    return {};
}

// --- what the window module and the plugins ask of a window ---------------------------------

#define QF_FIND_VIEW(label)                                                             \
    auto* view = find(label);                                                           \
    if (!view) return Status::error("window not found: " + std::string(label))

Result<Size> GtkBackend::inner_size(std::string_view label) {
    QF_FIND_VIEW(label);
    return gtk::inner_size(GTK_WINDOW(view->window));
}

Result<Size> GtkBackend::outer_size(std::string_view label) {
    QF_FIND_VIEW(label);
    return gtk::outer_size(GTK_WINDOW(view->window));
}

Result<double> GtkBackend::scale_factor(std::string_view label) {
    QF_FIND_VIEW(label);
    return gtk::scale_factor(GTK_WINDOW(view->window));
}

Status GtkBackend::set_size(std::string_view label, Size logical) {
    QF_FIND_VIEW(label);
    gtk::set_size(GTK_WINDOW(view->window), view->min_size, logical);
    return {};
}

Status GtkBackend::set_always_on_top(std::string_view label, bool value) {
    QF_FIND_VIEW(label);
    gtk_window_set_keep_above(GTK_WINDOW(view->window), value);
    return {};
}

Status GtkBackend::set_decorations(std::string_view label, bool value) {
    QF_FIND_VIEW(label);
    gtk_window_set_decorated(GTK_WINDOW(view->window), value);
    // An undecorated window is the page's minimal mode: nothing but the page.
    if (view->menu_bar) gtk_widget_set_visible(view->menu_bar, value);
    return {};
}

Status GtkBackend::set_resizable(std::string_view label, bool value) {
    QF_FIND_VIEW(label);
    gtk_window_set_resizable(GTK_WINDOW(view->window), value);
    return {};
}

Status GtkBackend::start_dragging(std::string_view label) {
    QF_FIND_VIEW(label);
    return begin_move_drag(GTK_WINDOW(view->window), view->last_press);
}

#undef QF_FIND_VIEW

void GtkBackend::file_dialog(std::string_view label, const FileDialogOptions& options, FileDialogCallback done) {
    auto* view = find(label);
    if (!view) return done(Status::error("window not found: " + std::string(label)));
    run_file_dialog(GTK_WINDOW(view->window), options, std::move(done));
}

void GtkBackend::open_uri(const std::string& uri, StatusCallback done) { launch_default(uri, std::move(done)); }

}  // namespace qf::gtk

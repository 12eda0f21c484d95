#pragma once
// The narrow seam between the platform-neutral core and one native toolkit. A backend owns the
// native loop, the windows with their web views and the application scheme; every decision is
// left to the core through BackendHost. All calls except wake() come on the main thread.

#include "framework/context.hpp"
#include "framework/menu.hpp"
#include "framework/shortcut.hpp"
#include "framework/tray.hpp"
#include "framework/status.hpp"
#include "framework/window_config.hpp"
#include "framework/window_ops.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct SchemeReply {
    int status = 200;
    std::string content_type;
    std::string body;
};

class BackendHost {
public:
    virtual ~BackendHost() = default;
    // A page posted a bridge message; page_uri is the address of the view's page at that moment.
    // reply answers it on the main thread, at most once; a call that is not answered is dropped.
    virtual void on_ipc_message(const std::string& label, std::string header, std::string page_uri,
                                std::optional<std::string> payload, IpcReply reply) = 0;
    // A web view asked for a URI of the application scheme.
    virtual SchemeReply on_scheme_request(std::string_view uri) = 0;
    // The user asked to close the window; true lets the backend destroy it.
    virtual bool on_close_requested(const std::string& label) = 0;
    virtual void on_window_destroyed(const std::string& label) = 0;
    // The session or a signal asked the process to end.
    virtual void on_terminate_requested() = 0;
};

struct BackendOptions {
    std::string app_identifier;  // keys the persistent web data folders
    std::string program_name;    // window class
    std::string scheme;          // application scheme, e.g. "quillora"
    std::string host;            // e.g. "localhost"
    std::string bridge_channel;  // name of the page-to-native message channel
    std::string page_origin;     // where the pages come from; only they get the start scripts
    Icon default_icon;
    bool webdriver = false;      // a WebDriver session may drive the first window
};

using EvalCallback = std::function<void(Result<std::string>)>;  // JSON text of the value

class Backend {
public:
    virtual ~Backend() = default;

    virtual Status init(const BackendOptions& options, BackendHost& host) = 0;
    // A JavaScript expression giving a function that posts one message to the bridge channel and
    // returns a promise of the reply.
    virtual std::string post_message_function(const std::string& channel) const = 0;

    virtual void run() = 0;   // the native loop, until quit()
    virtual void quit() = 0;
    virtual void wake(std::function<void()> task) = 0;  // any thread: run task on the loop
    virtual bool is_main_thread() const = 0;

    // init_scripts run at document start in the top frame of application pages only.
    virtual Status create_window(const WindowConfig& config, const std::string& url,
                                 const std::vector<std::string>& init_scripts) = 0;
    virtual void destroy_window(std::string_view label) = 0;

    virtual Status show(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status set_focus(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;  // minimized counts as visible
    virtual Status eval(std::string_view label, const std::string& script, EvalCallback done) = 0;
    // Runs script now when the page has finished loading, else once it has; nothing waits.
    virtual Status eval_when_loaded(std::string_view label, const std::string& script) {
        return eval(label, script, {});
    }

    // The native surface around the windows (menu.hpp, tray.hpp, shortcut.hpp); a backend
    // without one answers an error.
    virtual Status set_menu_bar(std::string_view label, const MenuBar& menu, MenuEventHandler on_item) {
        (void)label, (void)menu, (void)on_item;
        return Status::error("this backend has no menu bar");
    }
    virtual Status create_tray(const TrayConfig& tray, MenuEventHandler on_item, TrayIconEventHandler on_icon,
                               TrayPresenceHandler on_presence) {
        (void)tray, (void)on_item, (void)on_icon, (void)on_presence;
        return Status::error("this backend has no tray");
    }
    // Fails when another program holds the key.
    virtual Status register_global_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
        (void)shortcut, (void)handler;
        return Status::error("this backend has no global shortcuts");
    }

    // Lets go of every global shortcut, so another instance can take the keys.
    virtual void unregister_global_shortcuts() {}

    // What the window module and the plugins ask of a window; a backend without them answers
    // "not supported on this platform".
    virtual Result<Size> inner_size(std::string_view) { return unsupported(); }  // physical pixels
    virtual Result<Size> outer_size(std::string_view) { return unsupported(); }  // physical, with frame
    virtual Result<double> scale_factor(std::string_view) { return unsupported(); }
    // Logical pixels; a size below the configured minimum lowers it for this request.
    virtual Status set_size(std::string_view, Size) { return unsupported(); }
    virtual Status set_always_on_top(std::string_view, bool) { return unsupported(); }
    virtual Status set_decorations(std::string_view, bool) { return unsupported(); }
    virtual Status set_resizable(std::string_view, bool) { return unsupported(); }
    // Moves the window with the pointer from the last button press on its view.
    virtual Status start_dragging(std::string_view) { return unsupported(); }
    // Modal to the window; done runs on the main thread.
    virtual void file_dialog(std::string_view, const FileDialogOptions&, FileDialogCallback done) {
        done(unsupported());
    }
    // Hands the address to the system's default handler; done runs on the main thread.
    virtual void open_uri(const std::string&, StatusCallback done) { done(unsupported()); }

protected:
    static Status unsupported() { return Status::error("not supported on this platform"); }
};

}  // namespace qf

#pragma once
// The GTK side of the bridge and of what the core modules and plugins ask of a window: the
// script-message handler with reply, window geometry, dragging, file dialogs, launching
// addresses, page dialogs and the new-window policy.

#include "framework/backend.hpp"
#include "framework/window_ops.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace qf::gtk {

// header: the JSON text of the call; payload: the bytes of a binary write, when sent.
using BridgeHandler = std::function<void(std::string header, std::optional<std::string> payload, IpcReply reply)>;

// Registers the channel's handler with reply on the view's content manager. The handler object
// must outlive the manager's signal connection (disconnect with data == owner).
void connect_bridge(WebKitUserContentManager* content, const std::string& channel, BridgeHandler* handler);

// The last primary-or-other button press on a view, for start_dragging.
struct LastPress {
    bool valid = false;
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
};
void track_button_presses(GtkWidget* view, LastPress* last);
Status begin_move_drag(GtkWindow* window, const LastPress& press);

Size inner_size(GtkWindow* window);  // physical pixels
Size outer_size(GtkWindow* window);  // physical pixels, with the window manager's frame
double scale_factor(GtkWindow* window);
// Logical size; a size below the configured minimum lowers it for this request.
void set_size(GtkWindow* window, Size configured_min, Size logical);

void run_file_dialog(GtkWindow* parent, const FileDialogOptions& options, FileDialogCallback done);
void launch_default(const std::string& uri, StatusCallback done);

// confirm(), alert() and the beforeunload question as modal dialogs of the window, answered before
// the page goes on.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

// Where a window's close request stands while its page decides (data on the GtkWindow).
enum class CloseAsk { Idle = 0, Waiting = 1, Questioning = 2 };
CloseAsk close_ask(GtkWidget* window);
void set_close_ask(GtkWidget* window, CloseAsk state);

// New-window requests: http(s) to the system browser, the rest ignored. True when decided.
bool decide_new_window(WebKitPolicyDecision* decision);
// The web view's "create" (window.open): http(s) to the system browser; no in-app popup, ever.
GtkWidget* refuse_popup(WebKitWebView*, WebKitNavigationAction*, gpointer);

}  // namespace qf::gtk

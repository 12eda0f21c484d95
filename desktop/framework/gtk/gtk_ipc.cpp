/*
 * Connects GTK and WebKit events to the callbacks of the shared backend. A page message comes in
 * through the signal attached by connect_bridge, is split into a header and optional bytes, and is
 * answered through a callback that keeps the WebKit reply alive until it is used or dropped. A
 * window move depends on a press recorded earlier, so track_button_presses has to be attached
 * before begin_move_drag can succeed. Dialogs and link launches return at once and finish from the
 * main loop. The state of the close question is stored on the window object, where the script
 * dialog sets it and close_ask reads it.
 */
#include "framework/gtk/gtk_ipc.hpp"


#include <gdk/gdk.h>

#include <cctype>
#include <memory>

namespace qf::gtk {

namespace {

// Owns one reference to each member; the deleter given to the shared_ptr in on_message_with_reply
// drops both.
struct ReplyState {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// The transport carries JSON-like values only: a Uint8Array or ArrayBuffer arrives as a plain
// object, one property per byte (about 2 s per 100 KB), or empty. So the page sends bytes as a
// string of code points 0-255, one byte each on the way, no Base64; JSC hands it over as UTF-8, in
// which those code points are one byte (below 0x80) or C2/C3 and one continuation byte.
std::optional<std::string> bytes_of(JSCValue* value) {
    // No value or a non-string gives nullopt, while an empty string gives an empty but present
    // result.
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    // as_bytes keeps U+0000, which a C string would end at.
    GBytes* utf8 = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    // The data pointer can be null when the size is zero; end then equals p and the loop is
    // skipped.
    const auto* p = static_cast<const unsigned char*>(g_bytes_get_data(utf8, &size));
    const unsigned char* end = p ? p + size : p;
    // Each step writes one byte for one or two read, so the input size is always enough room and w
    // needs no bounds check.
    std::string out(size, '\0');
    char* w = out.data();
    bool ok = true;
    // Example: U+00E9 arrives as C3 A9; C3 & 1F is 3, shifted by 6 gives C0, and A9 & 3F is 29,
    // together E9. The length test keeps p[1] inside the buffer.
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *w++ = char(c);
            ++p;
        } else if ((c == 0xc2 || c == 0xc3) && end - p > 1 && (p[1] & 0xc0) == 0x80) {
            *w++ = char(((c & 0x1f) << 6) | (p[1] & 0x3f));
            p += 2;
        } else {
            ok = false;  // a code point above 255: not bytes
            break;
        }
    }
    // Released before the check so that the failure path frees it too.
    g_bytes_unref(utf8);
    if (!ok) return std::nullopt;
    // For 41 C3 A9 the buffer started at 3 bytes and 2 were written, so it shrinks to 2.
    out.resize(std::size_t(w - out.data()));
    return out;
}

// Expects an object with a string "h" and an optional byte string "p". A message of another shape
// still reaches the handler, with an empty header or no payload, and a "p" that does not decode
// looks the same there as an absent one.
gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* handler = static_cast<BridgeHandler*>(data);
    std::string header;
    std::optional<std::string> payload;
    if (jsc_value_is_object(value)) {
        JSCValue* h = jsc_value_object_get_property(value, "h");
        if (h && jsc_value_is_string(h)) {
            gchar* text = jsc_value_to_string(h);
            header = text;
            g_free(text);
        }
        if (h) g_object_unref(h);
        if (jsc_value_object_has_property(value, "p")) {
            JSCValue* p = jsc_value_object_get_property(value, "p");
            payload = bytes_of(p);
            if (p) g_object_unref(p);
        }
    }
    // Answered at most once, on the main thread; an unanswered call is released with the state.
    std::shared_ptr<ReplyState> owned(
        new ReplyState{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
        [](ReplyState* s) {
            webkit_script_message_reply_unref(s->reply);
            g_object_unref(s->context);
            delete s;
        });
    // Copies of this callback share the state, and the last one to go releases it. The json text
    // is inserted verbatim, so it must be a complete JSON value, with quotes if it is a string:
    // true and 42 give {"ok":true,"value":42}.
    IpcReply answer = [owned](bool ok, const std::string& json) {
        std::string envelope = std::string("{\"ok\":") + (ok ? "true,\"value\":" : "false,\"error\":") + json + "}";
        // The page receives the envelope as a string and has to parse it; the value must be
        // created in the context the message came from.
        JSCValue* text = jsc_value_new_string(owned->context, envelope.c_str());
        webkit_script_message_reply_return_value(owned->reply, text);
        g_object_unref(text);
    };
    (*handler)(std::move(header), std::move(payload), std::move(answer));
    // Ends the signal emission; the answer may still come later, because the state holds its own
    // reference to the reply.
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* last = static_cast<LastPress*>(data);
    // GDK also reports double and triple clicks as extra events of other types; the plain press
    // before them is already recorded.
    if (event->type == GDK_BUTTON_PRESS) {
        last->valid = true;
        last->button = event->button;
        // Root coordinates, because the window manager works in those when it takes over the drag.
        last->root_x = gint(event->x_root);
        last->root_y = gint(event->y_root);
        last->time = event->time;
    }
    return FALSE;  // the page still gets the press
}

// The cast matters for bytes from 0x80 up: a negative char passed to tolower is undefined
// behaviour.
std::string lower_ascii(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper_ascii(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The channel is the signal detail, so the handler sees only its own messages. It is connected
// before the channel is registered, so no message can arrive without a listener. The handler is
// borrowed and must outlive the connection.
void connect_bridge(WebKitUserContentManager* content, const std::string& channel, BridgeHandler* handler) {
    auto detailed = "script-message-with-reply-received::" + channel;
    g_signal_connect(content, detailed.c_str(), G_CALLBACK(&on_message_with_reply), handler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
}

// The record is borrowed and must live as long as the view can emit presses.
void track_button_presses(GtkWidget* view, LastPress* last) {
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), last);
}

// Hands the recorded button, position and time to the window manager, which moves the window from
// there on. It fails until a first press has been recorded.
Status begin_move_drag(GtkWindow* window, const LastPress& press) {
    if (!press.valid) return Status::error("no mouse button was pressed on the window");
    gtk_window_begin_move_drag(window, gint(press.button), press.root_x, press.root_y, press.time);
    return {};
}

double scale_factor(GtkWindow* window) { return double(gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// GTK reports logical pixels; the result is in device pixels, so 800x600 at scale 2 becomes
// 1600x1200.
Size inner_size(GtkWindow* window) {
    gint w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    const double s = scale_factor(window);
    return {int(w * s), int(h * s)};
}

// Includes the window manager's frame. A window that is unrealized or hidden has no frame to
// measure, so its inner size stands in.
Size outer_size(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native || !gtk_widget_get_visible(GTK_WIDGET(window))) return inner_size(window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    const double s = scale_factor(window);
    return {int(frame.width * s), int(frame.height * s)};
}

// Takes logical pixels, unlike the two getters above, which return scaled ones. The minimum is set
// before the resize because GTK clamps a resize to the current hints, and an older, larger minimum
// would stop the window from shrinking.
void set_size(GtkWindow* window, Size configured_min, Size logical) {
    const Size min = min_size_for_request(configured_min, logical);
    GdkGeometry hints{};
    hints.min_width = min.width;
    hints.min_height = min.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_resize(window, logical.width, logical.height);
}

// Returns immediately; the callback later gets the chosen paths, or an empty list when the dialog
// is cancelled. Save takes precedence over directory.
void run_file_dialog(GtkWindow* parent, const FileDialogOptions& o, FileDialogCallback done) {
    const GtkFileChooserAction action = o.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = o.title.empty() ? (o.save ? "保存" : "打开") : o.title.c_str();
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (o.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // GTK does not allow multiple selection in save mode.
    if (!o.save) gtk_file_chooser_set_select_multiple(chooser, o.multiple);

    // "/home/a/x.txt" splits into "/home/a" and "x.txt". "/x.txt" needs the special case, since
    // its empty prefix would otherwise count as no folder. A bare "x.txt" leaves the folder empty
    // and falls back to Documents.
    std::string folder, name = o.default_path;
    if (auto slash = o.default_path.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : o.default_path.substr(0, slash);
        name = o.default_path.substr(slash + 1);
    }
    if (folder.empty()) {
        const gchar* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        if (docs && g_file_test(docs, G_FILE_TEST_IS_DIR)) folder = docs;
    }
    if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // When opening, only the folder part of the default path is used.
    if (o.save && !name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());

    for (const auto& f : o.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // A lone star has to match names without an extension too, which "*.*" would miss.
            if (ext == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // GTK3 patterns are case-sensitive; add both spellings.
            for (const auto& e : {ext, lower_ascii(ext), upper_ascii(ext)})
                gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }

    // The dialog outlives this call, so the callback moves to the heap; the response handler takes
    // it back and frees it.
    auto* heap = new FileDialogCallback(std::move(done));
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<FileDialogCallback> cb(static_cast<FileDialogCallback*>(data));
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             // The list and each string in it are owned by the caller and are
                             // freed separately.
                             for (GSList* it = files; it; it = it->next) {
                                 paths.emplace_back(static_cast<const char*>(it->data));
                                 g_free(it->data);
                             }
                             g_slist_free(files);
                         }
                         // Drops the reference from creation; the paths are already copied, so the
                         // callback does not depend on the dialog.
                         g_object_unref(dialog);
                         (*cb)(std::move(paths));
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// An empty callback is allowed, and open_outside passes one; otherwise it runs once, with success
// or the error text.
void launch_default(const std::string& uri, StatusCallback done) {
    auto* heap = new StatusCallback(std::move(done));
    // The address is one argument to the default handler; no command line is ever built from it.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<StatusCallback> cb(static_cast<StatusCallback*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                if (*cb) (*cb)(Status{});
                return;
            }
            std::string message = error ? error->message : "cannot open the address";
            if (error) g_error_free(error);
            if (*cb) (*cb)(Status::error(message));
        },
        heap);
}

namespace {
constexpr const char* kCloseAskKey = "qf-close-ask";
}

// A window on which nothing was stored gives a null pointer, which reads as the enumerator with
// value 0.
CloseAsk close_ask(GtkWidget* window) {
    return static_cast<CloseAsk>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kCloseAskKey)));
}

// The value itself is packed into the pointer, so there is nothing to allocate or free.
void set_close_ask(GtkWidget* window, CloseAsk state) {
    g_object_set_data(G_OBJECT(window), kCloseAskKey, GINT_TO_POINTER(static_cast<int>(state)));
}

// Data is the parent window. Types other than alert, confirm and the leave question return FALSE
// and are left to WebKit.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM && !leave) return FALSE;
    auto* parent = GTK_WINDOW(data);
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM || leave;
    // A page cannot word its own leave question; this one speaks for the pages of this application.
    const char* text = leave ? "还有没保存的文字，离开会丢失。仍要离开吗？" : webkit_script_dialog_get_message(dialog);
    // The text goes through "%s" because a page may put percent signs in its message.
    GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            leave ? GTK_BUTTONS_NONE : confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                            "%s", text);
    if (leave) {
        gtk_dialog_add_buttons(GTK_DIALOG(box), "留下", GTK_RESPONSE_CANCEL, "离开", GTK_RESPONSE_OK, nullptr);
        // The page answered the close request with a question; until the author answers it, further
        // close requests wait, and after a "stay" the next one asks the page again.
        set_close_ask(GTK_WIDGET(parent), CloseAsk::Questioning);
        // Handlers run in the order they were connected, so the state is Idle again before the
        // handler below passes the answer to WebKit.
        g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer window) {
                             set_close_ask(GTK_WIDGET(window), CloseAsk::Idle);
                         }),
                         parent);
    }
    gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(parent));
    // Enter is OK, Escape Cancel, as in browsers; leaving a page with unsaved text takes a deliberate click.
    gtk_dialog_set_default_response(GTK_DIALOG(box), leave ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    // The page waits in confirm()/alert() until the dialog is closed; the loop keeps running.
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* sd = static_cast<WebKitScriptDialog*>(data);
                         // An alert has no answer to record. For the others, anything but OK
                         // counts as no, including closing the box or pressing Escape.
                         if (webkit_script_dialog_get_dialog_type(sd) != WEBKIT_SCRIPT_DIALOG_ALERT)
                             webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                         // Closing lets the page's script continue; the unref matches the
                         // reference taken before connecting.
                         webkit_script_dialog_close(sd);
                         webkit_script_dialog_unref(sd);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     dialog);
    gtk_widget_show(box);
    // Tells WebKit the dialog is handled, so it shows none of its own.
    return TRUE;
}

namespace {

// Passes only http and https addresses to the desktop; every other scheme is dropped without a
// message.
void open_outside(WebKitNavigationAction* action) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    const std::string lower = lower_ascii(address.substr(0, 8));
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) launch_default(address, {});
}

}  // namespace

// The decision is always ignored, so no window opens inside the application even when the address
// is not launched.
bool decide_new_window(WebKitPolicyDecision* decision) {
    open_outside(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    webkit_policy_decision_ignore(decision);
    return true;
}

// window.open() arrives here rather than as a policy decision; the popup blocker has already
// required a user gesture.
GtkWidget* refuse_popup(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_outside(action);
    // Without a new view WebKit opens nothing, and window.open() returns null to the page.
    return nullptr;
}

}  // namespace qf::gtk

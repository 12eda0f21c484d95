/*
 * Lets WebDriver sessions on a WebKitGTK context drive a web view the shell already has.
 * allow_webdriver ties one heap-allocated Driver to the context, and both callbacks get that
 * pointer as their data. When a session starts, on_automation_started names it and connects
 * on_create_web_view, which calls main_view at each request and passes its result on, null
 * included.
 */
#include "framework/gtk/gtk_webdriver.hpp"

#include "framework/trace.hpp"

namespace qf::gtk {

namespace {

struct Driver {
    std::string app_name;
    std::function<WebKitWebView*()> main_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The session drives the window the author sees; the driver never gets a window of its own.
    WebKitWebView* view = static_cast<Driver*>(data)->main_view();
    trace("webdriver view", view ? "main" : "none");
    return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* driver = static_cast<Driver*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, driver->app_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), driver);
    trace("webdriver session", webkit_automation_session_get_id(session));
}

}  // namespace

void allow_webdriver(WebKitWebContext* context, const std::string& app_name,
                     std::function<WebKitWebView*()> main_view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* driver = new Driver{app_name, std::move(main_view)};
    // The closure owns driver: its destroy notify deletes it once the handler is disconnected or
    // the context is finalized.
    g_signal_connect_data(context, "automation-started", G_CALLBACK(&on_automation_started), driver,
                          [](gpointer data, GClosure*) { delete static_cast<Driver*>(data); }, GConnectFlags(0));
}

}  // namespace qf::gtk

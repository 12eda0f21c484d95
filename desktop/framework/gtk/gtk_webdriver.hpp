#pragma once
// WebDriver control of the shell (WebKitWebDriver starts the binary with --automation). The driver
// talks to WebKit itself over the inspector server it names in the environment; the shell only
// allows automation on its context and hands the session its main view.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace qf::gtk {

// Allows automation on context; each session that starts is named app_name (the driver compares
// it with the browserName it was asked for) and is given main_view() as its browsing context.
void allow_webdriver(WebKitWebContext* context, const std::string& app_name,
                     std::function<WebKitWebView*()> main_view);

}  // namespace qf::gtk

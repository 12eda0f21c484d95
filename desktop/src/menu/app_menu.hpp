#pragma once
// The menu bar: the application, edit, view and window submenus, and the view actions that act
// on the main window's page by script.

#include "framework/app.hpp"
#include "framework/menu.hpp"

#include <string>

namespace quillora {

inline constexpr const char* kMenuReload = "reload";
inline constexpr const char* kMenuZoomIn = "zoom_in";
inline constexpr const char* kMenuZoomOut = "zoom_out";
inline constexpr const char* kMenuZoomReset = "zoom_reset";
inline constexpr const char* kMenuGoBack = "go_back";
inline constexpr const char* kMenuGoForward = "go_forward";

inline constexpr double kZoomStep = 0.1;

inline constexpr const char* kReloadScript = "location.reload()";
inline constexpr const char* kGoBackScript = "history.back()";
inline constexpr const char* kGoForwardScript = "history.forward()";
inline constexpr const char* kZoomResetScript =
    "(function(){window.__quillora_zoom=1;var el=document.querySelector('.content')||document.body;"
    "el.style.zoom='1';})();";

qf::AboutMetadata about_metadata();
qf::MenuBar build_app_menu();

// The delta as the shortest decimal that reads back as the same double ("0.1", "-0.1").
std::string shortest_decimal(double value);
std::string zoom_script(double delta);

// Runs the zoom script in the window's page; a non-finite delta is refused.
qf::Status apply_zoom_delta(const qf::Window& window, double delta);

void on_app_menu_event(qf::App& app, const qf::MenuEvent& event);

}  // namespace quillora

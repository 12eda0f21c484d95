#pragma once
// What the configuration says about one window; the backend turns it into a native window.

#include <optional>
#include <string>

namespace qf {

struct WindowConfig {
    std::string label;
    std::string url;  // relative to the application origin, e.g. "index.html#/overlay/0"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    std::optional<int> x;
    std::optional<int> y;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;  // true: drags from other programs stop at the window; false: the page gets them
    bool create = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
};

}  // namespace qf

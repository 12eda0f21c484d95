#pragma once
// A tray icon as plain data, and the pointer events a tray host reports about it.

#include "framework/context.hpp"
#include "framework/menu.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qf {

class App;

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
};

struct TrayConfig {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<MenuItem> menu;  // custom items and separators
    bool menu_on_left_click = true;
    // The menu item that a tray host without plain clicks (the indicator protocol) activates
    // in their place; empty for none.
    std::string activation_item;
};

// What a tray handler gets: the icon's id and the application that owns it.
class TrayIcon {
public:
    TrayIcon(App& app, std::string id) : app_(&app), id_(std::move(id)) {}
    App& app() const { return *app_; }
    const std::string& id() const { return id_; }

private:
    App* app_;
    std::string id_;
};

using TrayIconEventHandler = std::function<void(const TrayIconEvent&)>;
// Whether a tray host shows the icon; a tray without a host is there but invisible.
using TrayPresenceHandler = std::function<void(bool shown)>;

}  // namespace qf

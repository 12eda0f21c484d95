#pragma once
// The program's one capability: the commands both windows may call and the scopes of the
// file-system and opener plugins, fixed at compile time.

#include "framework/context.hpp"
#include "framework/scope/url_scope.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

// The framework's own version query, counted under the app module.
inline constexpr std::string_view kFrameworkVersionCommand = "framework_version";

// Plugin and command of every allowed key "plugin:<plugin>|<command>". The framework's core
// modules count as plugins under their own names.
inline constexpr std::pair<std::string_view, std::string_view> kGrant[] = {
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"},
    {"app", "framework_version"},
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"},
    {"image", "size"},
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"},
    {"menu", "is_checked"}, {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"},
    {"menu", "popup"}, {"menu", "prepend"}, {"menu", "remove"}, {"menu", "remove_at"},
    {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"}, {"menu", "set_enabled"},
    {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"},
    {"path", "join"}, {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    {"resources", "close"},
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"}, {"webview", "webview_size"},
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "close"},
    {"window", "current_monitor"}, {"window", "cursor_position"}, {"window", "get_all_windows"},
    {"window", "hide"}, {"window", "inner_position"}, {"window", "inner_size"},
    {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"},
    {"window", "is_closable"}, {"window", "is_decorated"}, {"window", "is_enabled"},
    {"window", "is_focused"}, {"window", "is_fullscreen"}, {"window", "is_maximizable"},
    {"window", "is_maximized"}, {"window", "is_minimizable"}, {"window", "is_minimized"},
    {"window", "is_resizable"}, {"window", "is_visible"}, {"window", "minimize"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"},
    {"window", "set_always_on_top"}, {"window", "set_decorations"}, {"window", "set_focus"},
    {"window", "set_position"}, {"window", "set_resizable"}, {"window", "set_size"},
    {"window", "show"}, {"window", "start_dragging"}, {"window", "theme"}, {"window", "title"},
    {"window", "unminimize"},
    {"dialog", "open"}, {"dialog", "save"},
    {"fs", "open"}, {"fs", "write"}, {"fs", "write_file"}, {"fs", "write_text_file"},
    {"opener", "open_url"}, {"opener", "reveal_item_in_dir"},
    {"shell", "open"},
    {"process", "restart"},
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"},
    {"updater", "install"},
};

inline constexpr std::size_t kGrantedCommandCount = std::size(kGrant);

consteval bool grant_is_unique() {
    for (std::size_t i = 0; i < std::size(kGrant); ++i)
        for (std::size_t j = i + 1; j < std::size(kGrant); ++j)
            if (kGrant[i] == kGrant[j]) return false;
    return true;
}
static_assert(grant_is_unique(), "a command is granted twice");

inline constexpr std::array<std::string_view, 2> kCapabilityWindows = {"main", "overlay"};

// Resolved against the user's folders by the fs plugin; "**" is any depth below the folder.
inline constexpr std::array<std::string_view, 6> kFsScope = {
    "$DOWNLOAD/**",       "$DOCUMENT/**",       "$DESKTOP/**",
    "$HOME/Documents/**", "$HOME/Downloads/**", "$HOME/Desktop/**",
};
inline constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};
// The shell plugin's own default address check.
inline constexpr std::string_view kShellOpenPattern = qf::kShellAddressPattern;

// Every allowed key, in table order.
std::vector<std::string> granted_keys();

// The grant as the framework reads it from the generated context: every key for both windows,
// and the scopes under "fs", "opener" and "shell".
qf::PermissionData resolve_capability();

}  // namespace quillora

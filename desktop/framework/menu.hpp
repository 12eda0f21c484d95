#pragma once
// Menus as plain data: the application describes a menu bar or a tray menu, the backend turns it
// into native widgets and reports activated custom items by id.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// Items whose text and behaviour belong to the framework, not to the application.
enum class PredefinedItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
    CloseWindow,
};

// The item's name in English, for an application that gives it no text of its own.
std::string_view predefined_name(PredefinedItem item);

struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> copyright;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> close_label;  // the about box's button; the toolkit's own when unset
};

struct MenuItem {
    enum class Kind { Custom, Predefined, Separator };
    Kind kind = Kind::Custom;
    std::string id;           // Custom: reported to the handler
    std::string text;         // the label; a predefined item without one shows predefined_name
    std::string accelerator;  // Custom: e.g. "CmdOrCtrl+R"; empty for none
    bool enabled = true;
    PredefinedItem predefined = PredefinedItem::About;
    std::optional<AboutMetadata> about;  // Predefined About only

    static MenuItem custom(std::string id, std::string text, std::string accelerator = {});
    static MenuItem of(PredefinedItem item, std::string text = {});
    static MenuItem about_item(AboutMetadata metadata, std::string text = {});
    static MenuItem separator();
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

struct MenuBar {
    std::vector<Submenu> submenus;
};

struct MenuEvent {
    std::string id;
};

using MenuEventHandler = std::function<void(const MenuEvent&)>;

// Drops the predefined items a platform has no use for, then the separators left at either end
// or next to another separator, then submenus left empty.
MenuBar without_items(const MenuBar& menu, const std::function<bool(PredefinedItem)>& drop);

// "CmdOrCtrl+Shift+R" -> parts. Modifier names are case-insensitive; the key is the last part.
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;  // "R", "=", "F9", ...
};

std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace qf

/*
 * Builds menu items, filters menu bars and parses accelerator text, all on plain values without
 * touching a toolkit. The factories fill only the fields their kind uses and leave the rest at the
 * defaults. without_items returns a new bar and leaves its input alone, while parse_accelerator
 * gives nullopt for text it can't read completely.
 */
#include "framework/menu.hpp"

#include <algorithm>
#include <cctype>

namespace qf {

std::string_view predefined_name(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::About: return "About";
        case PredefinedItem::Services: return "Services";
        case PredefinedItem::Hide: return "Hide";
        case PredefinedItem::HideOthers: return "Hide Others";
        case PredefinedItem::ShowAll: return "Show All";
        case PredefinedItem::Quit: return "Quit";
        case PredefinedItem::Undo: return "Undo";
        case PredefinedItem::Redo: return "Redo";
        case PredefinedItem::Cut: return "Cut";
        case PredefinedItem::Copy: return "Copy";
        case PredefinedItem::Paste: return "Paste";
        case PredefinedItem::SelectAll: return "Select All";
        case PredefinedItem::Fullscreen: return "Fullscreen";
        case PredefinedItem::Minimize: return "Minimize";
        case PredefinedItem::Maximize: return "Maximize";
        case PredefinedItem::CloseWindow: return "Close Window";
    }
    // Reached only by a value outside the enum; the switch has no default.
    return "";
}

MenuItem MenuItem::custom(std::string id, std::string text, std::string accelerator) {
    MenuItem item;
    item.kind = Kind::Custom;
    item.id = std::move(id);
    item.text = std::move(text);
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::of(PredefinedItem predefined, std::string text) {
    MenuItem item;
    item.kind = Kind::Predefined;
    item.predefined = predefined;
    item.text = std::move(text);
    return item;
}

MenuItem MenuItem::about_item(AboutMetadata metadata, std::string text) {
    // Goes through of() so kind and predefined are set as for other predefined items.
    MenuItem item = of(PredefinedItem::About, std::move(text));
    item.about = std::move(metadata);
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

// Works in one pass: Copy, separator, Services, separator, Quit without Services keeps Copy, one
// separator and Quit, because the second separator finds another one last in kept.
MenuBar without_items(const MenuBar& menu, const std::function<bool(PredefinedItem)>& drop) {
    MenuBar out;
    for (const auto& sub : menu.submenus) {
        Submenu kept{sub.title, {}};
        for (const auto& item : sub.items) {
            // predefined is tested only for this kind, since custom items and separators carry the
            // default value About there.
            if (item.kind == MenuItem::Kind::Predefined && drop(item.predefined)) continue;
            if (item.kind == MenuItem::Kind::Separator &&
                (kept.items.empty() || kept.items.back().kind == MenuItem::Kind::Separator))
                continue;
            kept.items.push_back(item);
        }
        // One pop is enough, as the loop never keeps two separators in a row.
        if (!kept.items.empty() && kept.items.back().kind == MenuItem::Kind::Separator)
            kept.items.pop_back();
        if (!kept.items.empty()) out.submenus.push_back(std::move(kept));
    }
    return out;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator acc;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes size() so that text ending in a plus, such as "Ctrl+", still yields a
    // last, empty part, which is then refused as a missing key.
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        // A '+' right after a separator is the key itself ("Ctrl++").
        if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
        if (plus == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    if (parts.empty() || parts.back().empty()) return std::nullopt;
    // Everything before the last part must be a known modifier; one unknown name refuses the whole
    // text. Repeated modifiers are harmless.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m = parts[i];
        std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control")
            acc.ctrl = true;
        else if (m == "shift")
            acc.shift = true;
        else if (m == "alt" || m == "option")
            acc.alt = true;
        else if (m == "super" || m == "meta" || m == "cmd" || m == "command")
            acc.super = true;
        else
            return std::nullopt;
    }
    // The key keeps the case it was written in, unlike the modifiers.
    acc.key = parts.back();
    return acc;
}

}  // namespace qf

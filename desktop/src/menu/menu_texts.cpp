/*
 * Maps the framework's predefined menu items to Chinese texts through a fixed table, searched from
 * front to back. An item the table lacks gets the framework's own name.
 */
#include "src/menu/menu_texts.hpp"

#include "src/config.hpp"

#include <array>
#include <utility>

namespace quillora {

namespace {

using qf::PredefinedItem;

const std::array<std::pair<PredefinedItem, std::string>, 16>& predefined_texts() {
    // Built on the first call and kept until the program ends; the language guarantees a single
    // initialisation even when threads race. The size is part of the type, so an added entry needs
    // the 16 raised in both places.
    static const std::array<std::pair<PredefinedItem, std::string>, 16> texts{{
        {PredefinedItem::About, std::string("关于 ") + kProductName},
        {PredefinedItem::Services, "服务"},
        {PredefinedItem::Hide, std::string("隐藏 ") + kProductName},
        {PredefinedItem::HideOthers, "隐藏其他"},
        {PredefinedItem::ShowAll, "全部显示"},
        {PredefinedItem::Quit, "退出"},
        {PredefinedItem::Undo, "撤销"},
        {PredefinedItem::Redo, "重做"},
        {PredefinedItem::Cut, "剪切"},
        {PredefinedItem::Copy, "复制"},
        {PredefinedItem::Paste, "粘贴"},
        {PredefinedItem::SelectAll, "全选"},
        {PredefinedItem::Fullscreen, "全屏"},
        {PredefinedItem::Minimize, "最小化"},
        {PredefinedItem::Maximize, "最大化"},
        {PredefinedItem::CloseWindow, "关闭窗口"},
    }};
    return texts;
}

}  // namespace

std::string predefined_item_text(PredefinedItem item) {
    for (const auto& [key, text] : predefined_texts())
        if (key == item) return text;
    return std::string(qf::predefined_name(item));
}

}  // namespace quillora

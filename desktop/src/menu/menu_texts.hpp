#pragma once
// The texts of the framework's predefined menu items and of the about box, in the language of
// the rest of the user interface. The one place these words live.

#include "framework/menu.hpp"

#include <string>

namespace quillora {

std::string predefined_item_text(qf::PredefinedItem item);

// The about box's button that closes it.
inline constexpr const char* kAboutCloseText = "关闭";

}  // namespace quillora

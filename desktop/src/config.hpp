#pragma once
// The compiled configuration: identity, version, the two windows and the updater settings.

#include "framework/context.hpp"

namespace quillora {

inline constexpr const char* kIdentifier = "com.korvane.quillora";
inline constexpr const char* kProductName = "Quillora";
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kOverlayLabel = "overlay";

const char* version();
qf::WindowConfig main_window();
qf::WindowConfig overlay_window();
qf::Config make_config();

}  // namespace quillora

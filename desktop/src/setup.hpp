#pragma once
// Runs once on the main thread after both windows exist: the menu bar, the tray and F9.

#include "framework/app.hpp"

namespace quillora {

qf::Status setup_app(qf::App& app);

}  // namespace quillora

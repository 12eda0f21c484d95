#pragma once
// GTK 3 + WebKitGTK 4.1 backend (X11).

#include "framework/backend.hpp"

#include <memory>

namespace qf::gtk {

std::unique_ptr<Backend> create_backend();

}  // namespace qf::gtk

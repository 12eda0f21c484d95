#include "src/setup.hpp"

namespace quillora {

qf::Status setup_app(qf::App&) {
    // The menu bar, the tray icon and the F9 shortcut are built here once they exist.
    return {};
}

}  // namespace quillora

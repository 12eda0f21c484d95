/*
 * Fills the framework's configuration from constants and build-time macros. make_config() gathers
 * both window descriptions, main first, with the updater settings, and every call builds fresh
 * values.
 */
#include "src/config.hpp"

#include "version.hpp"

namespace quillora {

const char* version() { return QUILLORA_VERSION; }

qf::WindowConfig main_window() {
    qf::WindowConfig w;
    w.label = kMainLabel;
    w.url = "index.html";
    w.title = "Quillora — 让作家有自己的家";
    w.width = 1280;
    w.height = 800;
    w.min_width = 960;
    w.min_height = 640;
    w.center = true;
    w.visible = true;
    w.decorations = true;
    w.always_on_top = false;
    w.skip_taskbar = false;
    w.drag_drop_enabled = false;  // drag and drop belongs to the page (lists, dropped files)
    return w;
}

qf::WindowConfig overlay_window() {
    qf::WindowConfig w;
    w.label = kOverlayLabel;
    // Both windows load the same index.html; the part after # is the route the page reads to show
    // the overlay.
    w.url = "index.html#/overlay/0";
    w.title = "码字小窗";
    w.width = 300;
    w.height = 380;
    w.min_width = 240;
    w.min_height = 280;
    // With centring off, x and y give the starting position.
    w.center = false;
    w.x = 80;
    w.y = 80;
    // Created hidden, so it needs a show call before the user sees it.
    w.visible = false;
    w.decorations = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.drag_drop_enabled = true;
    return w;
}

qf::Config make_config() {
    qf::Config c;
    c.identifier = kIdentifier;
    c.product_name = kProductName;
    c.version = QUILLORA_VERSION;
    c.windows = {main_window(), overlay_window()};
    c.updater.active = true;
    // The parts in double braces stay in the string as written; nothing here fills them in.
    c.updater.endpoints = {std::string("https://") + QUILLORA_WEB_HOST +
                           "/api/mobile/desktop/update-manifest"
                           "?platform={{target}}&arch={{arch}}&version={{current_version}}"};
    c.updater.pubkey = QUILLORA_UPDATER_PUBKEY;
    c.updater.windows_install_mode = "passive";
    c.dev_url = QUILLORA_DEV_URL;
    return c;
}

}  // namespace quillora

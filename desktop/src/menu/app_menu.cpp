/*
 * Builds the menu bar and carries out its custom items by running scripts in the main window's
 * page. The id given to an item in build_app_menu() comes back in the menu event, where
 * on_app_menu_event() matches it to a script. The zoom level lives in the page as
 * window.__quillora_zoom, shared by the zoom steps and the reset script, so no copy of it is kept
 * here.
 */
#include "src/menu/app_menu.hpp"

#include "src/config.hpp"
#include "src/menu/menu_texts.hpp"
#include "version.hpp"

#include <charconv>
#include <cmath>

namespace quillora {

using qf::MenuItem;
using qf::PredefinedItem;

qf::AboutMetadata about_metadata() {
    qf::AboutMetadata about;
    about.name = kProductName;
    about.version = QUILLORA_VERSION;
    about.copyright = QUILLORA_COPYRIGHT;
    about.website = std::string("https://") + QUILLORA_WEB_HOST;
    about.website_label = QUILLORA_WEB_HOST;
    about.close_label = kAboutCloseText;
    return about;
}

namespace {

MenuItem predefined(PredefinedItem item) { return MenuItem::of(item, predefined_item_text(item)); }

}  // namespace

qf::MenuBar build_app_menu() {
    qf::MenuBar bar;
    // The about item is made by about_item() because it carries the about box's data as well as
    // its text.
    bar.submenus.push_back({kProductName,
                            {MenuItem::about_item(about_metadata(), predefined_item_text(PredefinedItem::About)),
                             MenuItem::separator(),
                             predefined(PredefinedItem::Services), MenuItem::separator(),
                             predefined(PredefinedItem::Hide), predefined(PredefinedItem::HideOthers),
                             predefined(PredefinedItem::ShowAll), MenuItem::separator(),
                             predefined(PredefinedItem::Quit)}});
    bar.submenus.push_back({"编辑",
                            {predefined(PredefinedItem::Undo), predefined(PredefinedItem::Redo),
                             MenuItem::separator(), predefined(PredefinedItem::Cut),
                             predefined(PredefinedItem::Copy), predefined(PredefinedItem::Paste),
                             predefined(PredefinedItem::SelectAll)}});
    bar.submenus.push_back({"视图",
                            {MenuItem::custom(kMenuReload, "刷新", "CmdOrCtrl+R"), MenuItem::separator(),
                             MenuItem::custom(kMenuZoomIn, "放大", "CmdOrCtrl+="),
                             MenuItem::custom(kMenuZoomOut, "缩小", "CmdOrCtrl+-"),
                             MenuItem::custom(kMenuZoomReset, "实际大小", "CmdOrCtrl+0"),
                             MenuItem::separator(), MenuItem::custom(kMenuGoBack, "后退", "CmdOrCtrl+["),
                             MenuItem::custom(kMenuGoForward, "前进", "CmdOrCtrl+]"), MenuItem::separator(),
                             predefined(PredefinedItem::Fullscreen)}});
    bar.submenus.push_back({"窗口",
                            {predefined(PredefinedItem::Minimize), predefined(PredefinedItem::Maximize),
                             MenuItem::separator(), predefined(PredefinedItem::CloseWindow)}});
    return bar;
}

std::string shortest_decimal(double value) {
    char buf[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double. It ignores the locale, so a decimal comma cannot end up in the script.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

// The page does the sum and then clamps it to 0.5 through 2.0: from 1, a step of 0.1 gives 1.1,
// while from 2.0 it stays at 2.0. A missing level, as after a reload, counts as 1. A negative step
// produces "+ -0.1", which is still valid script.
std::string zoom_script(double delta) {
    return "(function(){ window.__quillora_zoom = (window.__quillora_zoom || 1) + " + shortest_decimal(delta) +
           "; if (window.__quillora_zoom < 0.5) window.__quillora_zoom = 0.5; if (window.__quillora_zoom > 2.0) "
           "window.__quillora_zoom = 2.0; var el=document.querySelector('.content')||document.body; "
           "el.style.zoom = window.__quillora_zoom; })();";
}

qf::Status apply_zoom_delta(const qf::Window& window, double delta) {
    // "nan" or "inf" would not be a number in the script.
    if (!std::isfinite(delta)) return qf::Status::error("zoom step must be a finite number");
    return window.eval(zoom_script(delta));
}

// Ids that match none of the branches have no effect. The eval statuses are dropped, as this
// handler returns nothing.
void on_app_menu_event(qf::App& app, const qf::MenuEvent& event) {
    auto main = app.get_window(kMainLabel);
    // Without the main window there is no page to act on, so the event is ignored.
    if (!main) return;
    const std::string& id = event.id;
    // id is a std::string, so == compares the characters and not the addresses of the constants.
    if (id == kMenuReload)
        (void)main->eval(kReloadScript);
    else if (id == kMenuZoomIn)
        (void)apply_zoom_delta(*main, kZoomStep);
    else if (id == kMenuZoomOut)
        (void)apply_zoom_delta(*main, -kZoomStep);
    else if (id == kMenuZoomReset)
        (void)main->eval(kZoomResetScript);
    else if (id == kMenuGoBack)
        (void)main->eval(kGoBackScript);
    else if (id == kMenuGoForward)
        (void)main->eval(kGoForwardScript);
}

}  // namespace quillora

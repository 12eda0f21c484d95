// setup_app: what it gives the backend, how the handlers are wired and how its failures end
// start-up.

#include "src/menu/app_menu.hpp"
#include "src/shortcut/toggle_shortcut.hpp"
#include "tests/unit/shell_harness.hpp"

#include <gtest/gtest.h>

namespace {

using shell_test::Harness;
using shell_test::kBodyDone;

// The handlers that setup_app leaves in the fake state are called straight from the main-thread
// body, as a backend would call them. Their effects are read back in two places: scripts through
// evals(), window calls through since_mark().
TEST(SetupApp, BuildsMenuTrayAndShortcutAndWiresTheHandlers) {
    Harness h;
    bool tray_shown = true, tray_shown_later = false;
    // The run ends with 0 because tray_quit, called last in the body, quits the app. A body that
    // returns without quitting gives kBodyDone instead, as in the next test.
    EXPECT_EQ(h.on_main([&](qf::App& app) {
        tray_shown = app.tray_shown();
        h.state->tray_presence_handler(true);  // a tray host took the icon
        tray_shown_later = app.tray_shown();
        h.state->menu_handler({"zoom_in"});
        h.state->tray_icon_handler({qf::TrayEventKind::Click, qf::MouseButton::Left, qf::MouseButtonState::Up});
        h.state->shortcut_handler(quillora::toggle_shortcut(), qf::ShortcutState::Pressed);  // visible: hides
        h.state->tray_menu_handler({"tray_quit"});
    }),
              0);
    const auto ops = h.ops();
    // Entries 0 to 2 are the init and the two window creations, so entries 3 to 5 have to be the
    // menu, the tray and the shortcut, in that order.
    const std::vector<std::string> setup(ops.begin() + 3, ops.begin() + 6);  // after init and the windows
    EXPECT_EQ(setup, (std::vector<std::string>{"menu main", "tray main-tray", "shortcut F9"}));
    EXPECT_FALSE(tray_shown) << "not before a tray host reports it";
    EXPECT_TRUE(tray_shown_later);
    EXPECT_EQ(h.state->menu_bar.submenus.size(), quillora::build_app_menu().submenus.size());
    ASSERT_TRUE(h.state->tray.has_value());
    EXPECT_EQ(h.state->tray->id, "main-tray");
    EXPECT_EQ(h.state->shortcuts, std::vector<qf::Shortcut>{quillora::toggle_shortcut()});

    EXPECT_EQ(h.evals(), std::vector<std::string>{"main: " + quillora::zoom_script(0.1)});
    const auto after = h.since_mark();
    // Five entries are compared because the quit adds its own teardown after them. The first three
    // come from the tray click, the last two from the toggle, which asks for visibility before it
    // hides.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 5),
              (std::vector<std::string>{"show main", "unminimize main", "focus main", "is_visible main", "hide main"}));
    EXPECT_TRUE(h.errors.str().empty());
}

TEST(SetupApp, HeldShortcutWarnsOnceAndStartUpGoesOn) {
    Harness h;
    h.state->fail["shortcut"] = "F9 is already registered by another program";
    // kBodyDone shows that the refused registration did not end the run; the reload script shows
    // that the menu handler was wired all the same.
    EXPECT_EQ(h.on_main([&](qf::App&) { h.state->menu_handler({"reload"}); }), kBodyDone);
    const auto text = h.errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("F9"), std::string::npos);
    EXPECT_NE(text.find("already registered by another program"), std::string::npos);
    EXPECT_EQ(h.evals(), std::vector<std::string>{"main: location.reload()"});
}

TEST(SetupApp, MenuOrTrayFailureEndsStartUpWith101) {
    struct Row {
        const char* name;
        const char* fail;
        bool drop_icon;
        const char* message;
    };
    const Row rows[] = {
        {"menu", "menu", false, "error while running the setup hook: error while building the menu bar: no bar"},
        {"tray", "tray", false, "error while running the setup hook: error while building the tray icon: no bar"},
        {"icon", nullptr, true, "error while running the setup hook: default icon missing"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        // The icon row has no backend call to fail. Its empty default icon stops build_tray
        // itself, which is why its message lacks the "building the tray icon" part.
        if (r.fail) h.state->fail[r.fail] = "no bar";
        if (r.drop_icon) h.context.default_icon = {};
        bool body_ran = false;
        EXPECT_EQ(h.on_main([&](qf::App&) { body_ran = true; }), 101);
        EXPECT_FALSE(body_ran);
        EXPECT_EQ(h.errors.str(), std::string(r.message) + "\n");
        const auto ops = h.ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "shortcut F9"), 0) << "stops before F9";
    }
}

}  // namespace

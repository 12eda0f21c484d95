// The tray's menu and icon handlers, F9 and the bring-forward sequence they share.

#include "src/shortcut/toggle_shortcut.hpp"
#include "src/tray/tray.hpp"
#include "tests/unit/shell_harness.hpp"

#include <gtest/gtest.h>

namespace {

using shell_test::Harness;
using shell_test::kBodyDone;
using Ops = std::vector<std::string>;

// Tests compare whole lists with this one, so a step that is missing, repeated or moved fails
// them.
const Ops kBringForward = {"show main", "unminimize main", "focus main"};
const Ops kNothing = {};

TEST(Tray, Configuration) {
    auto ctx = quillora::generate_context();
    auto tray = quillora::build_tray(ctx);
    ASSERT_TRUE(tray.ok()) << tray.message();
    const auto& t = tray.value();
    EXPECT_EQ(t.id, "main-tray");
    EXPECT_EQ(t.tooltip, "Quillora · F9 隐藏/显示");
    EXPECT_FALSE(t.menu_on_left_click);
    EXPECT_EQ(t.activation_item, "tray_show_main");  // what a left click does
    // Addresses are compared, not contents: the tray's icon refers to the context's own pixel
    // storage and is not a copy of it.
    EXPECT_EQ(t.icon.rgba.data(), ctx.default_icon.rgba.data());
    ASSERT_EQ(t.menu.size(), 2u);
    EXPECT_EQ(t.menu[0].id, "tray_show_main");
    EXPECT_EQ(t.menu[0].text, "显示主窗口");
    EXPECT_EQ(t.menu[1].id, "tray_quit");
    EXPECT_EQ(t.menu[1].text, "退出Quillora");
    for (const auto& item : t.menu) {
        EXPECT_TRUE(item.enabled);
        EXPECT_TRUE(item.accelerator.empty());
    }

    // An empty icon is an error of build_tray itself, reported before any backend is involved.
    ctx.default_icon = {};
    auto missing = quillora::build_tray(ctx);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "default icon missing");
}

// The result tells whether the handler quit: 0 after tray_quit, kBodyDone when the body simply
// returned. Menu bar ids such as reload must do nothing here, neither a window call nor a script,
// and tray_show shows that an id has to match in full.
TEST(TrayMenuEvent, ByIdIncludingMenuBarIds) {
    struct Row {
        const char* id;
        Ops ops;
        int code;
    };
    const Row rows[] = {
        {"tray_show_main", kBringForward, kBodyDone},
        {"tray_quit", kNothing, 0},
        {"reload", kNothing, kBodyDone},
        {"zoom_in", kNothing, kBodyDone},
        {"tray_show", kNothing, kBodyDone},
        {"", kNothing, kBodyDone},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        // A new harness for each row keeps a quit or a recorded call from reaching the next one.
        Harness h;
        EXPECT_EQ(h.on_main([&](qf::App& app) { quillora::on_tray_menu_event(app, {r.id}); }), r.code);
        EXPECT_EQ(h.since_mark(), r.ops);
        EXPECT_TRUE(h.evals().empty());
    }
}

TEST(TrayIconEvent, OnlyALeftReleaseBringsTheMainWindowForward) {
    using K = qf::TrayEventKind;
    using B = qf::MouseButton;
    using S = qf::MouseButtonState;
    struct Row {
        const char* name;
        qf::TrayIconEvent event;
        bool forward;
    };
    // Each row below the first changes a single field of the event that works. Enter, move and
    // leave still carry Left and Up, so a handler that looked at the button and its state but not
    // at the kind would fail here.
    const Row rows[] = {
        {"left release", {K::Click, B::Left, S::Up}, true},
        {"left press", {K::Click, B::Left, S::Down}, false},
        {"right click", {K::Click, B::Right, S::Up}, false},
        {"middle click", {K::Click, B::Middle, S::Up}, false},
        {"double click", {K::DoubleClick, B::Left, S::Up}, false},
        {"enter", {K::Enter, B::Left, S::Up}, false},
        {"move", {K::Move, B::Left, S::Up}, false},
        {"leave", {K::Leave, B::Left, S::Up}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        h.on_main([&](qf::App& app) { quillora::on_tray_icon_event(qf::TrayIcon(app, "main-tray"), r.event); });
        EXPECT_EQ(h.since_mark(), r.forward ? kBringForward : kNothing);
    }
}

TEST(BringForward, GoesOnAfterAFailedStepAndSkipsAMissingWindow) {
    for (const char* failing : {"show main", "unminimize main", "focus main"}) {
        SCOPED_TRACE(failing);
        Harness h;
        h.state->fail[failing] = "refused";
        h.on_main([](qf::App& app) { quillora::on_tray_menu_event(app, {"tray_show_main"}); });
        // The fake records a call even when it is told to refuse it. With "show main" failing, the
        // list still holds all three steps, so no step depends on the success of the one before.
        EXPECT_EQ(h.since_mark(), kBringForward);
    }
    Harness gone;
    gone.on_main([](qf::App& app) {
        app.backend().destroy_window("main");
        quillora::on_tray_menu_event(app, {"tray_show_main"});
        quillora::on_tray_icon_event(qf::TrayIcon(app, "main-tray"), {});
        // Not even is_visible may be recorded: with the window gone, the toggle has to stop before
        // it asks for visibility.
        quillora::on_toggle_shortcut(app, quillora::toggle_shortcut(), qf::ShortcutState::Pressed);
    });
    EXPECT_EQ(gone.since_mark(), kNothing);
}

TEST(ToggleShortcut, Identity) {
    const auto& f9 = quillora::toggle_shortcut();
    EXPECT_EQ(f9.key(), "F9");
    EXPECT_EQ(f9.modifiers(), qf::kNoModifiers);
    EXPECT_TRUE(f9 == qf::Shortcut(qf::kNoModifiers, "F9"));
    EXPECT_FALSE(f9 == qf::Shortcut(qf::kControl, "F9"));
    // The id has to depend on the modifiers as well as on the key; with the key alone, F9 and
    // Ctrl+F9 would share one.
    EXPECT_NE(f9.id(), qf::Shortcut(qf::kControl, "F9").id());
    EXPECT_NE(f9.id(), qf::Shortcut(qf::kNoModifiers, "F10").id());
    EXPECT_EQ(qf::Shortcut(qf::kControl | qf::kShift, "F9").to_string(), "Ctrl+Shift+F9");
}

TEST(ToggleShortcut, PressTogglesReleaseAndOtherKeysDoNothing) {
    struct Row {
        const char* name;
        qf::Shortcut fired;
        qf::ShortcutState state;
        std::optional<bool> visible;  // nullopt: is_visible fails
        Ops ops;
    };
    const qf::Shortcut f9(qf::kNoModifiers, "F9");
    const Row rows[] = {
        {"visible: hidden", f9, qf::ShortcutState::Pressed, true, {"is_visible main", "hide main"}},
        {"hidden: forward", f9, qf::ShortcutState::Pressed, false,
         {"is_visible main", "show main", "unminimize main", "focus main"}},
        {"query fails: forward", f9, qf::ShortcutState::Pressed, std::nullopt,
         {"is_visible main", "show main", "unminimize main", "focus main"}},
        {"release", f9, qf::ShortcutState::Released, true, kNothing},
        {"Ctrl+F9", qf::Shortcut(qf::kControl, "F9"), qf::ShortcutState::Pressed, true, kNothing},
        {"F10", qf::Shortcut(qf::kNoModifiers, "F10"), qf::ShortcutState::Pressed, true, kNothing},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness run;
        // A nullopt row makes the query itself fail, which is a different case from a window that
        // answers "hidden".
        if (!r.visible) run.state->fail["is_visible main"] = "no answer";
        run.on_main([&](qf::App& app) {
            {
                // The inner block releases the mutex before the toggle runs, so the backend calls
                // made by the toggle do not find it held by this same thread.
                std::lock_guard lock(run.state->mutex);
                // In the failing row the window is stored as visible. Bringing it forward
                // therefore shows that a failed query counts as "not visible" and that the stored
                // value was not used.
                run.state->visible["main"] = r.visible.value_or(true);
            }
            quillora::on_toggle_shortcut(app, r.fired, r.state);
        });
        EXPECT_EQ(run.since_mark(), r.ops);
    }
}

TEST(ToggleShortcut, AHeldKeyCountsAsOnePress) {
    struct Event {
        char kind;  // 'p' press, 'r' release
        std::uint32_t time;
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
        int presses;
    };
    // Worked times, with the filter's limit of 1000: a press 660 after the last one, with no
    // release between, is a repeat, while one 5000 later is new. A release and a press both at 660
    // continue the hold, but a release at 700 and a press at 701 make a second press. Across the
    // wrap, 0x00000100 minus 0xFFFFFF00 is 512 in unsigned 32-bit arithmetic, so that press is
    // still a repeat.
    const Row rows[] = {
        {"tap, tap", {{'p', 0}, {'r', 80}, {'p', 300}, {'r', 380}}, 2},
        {"held with detectable auto-repeat", {{'p', 0}, {'p', 660}, {'p', 700}, {'p', 740}, {'r', 800}}, 1},
        {"held without it: a release and a press of one time per repeat",
         {{'p', 0}, {'r', 660}, {'p', 660}, {'r', 700}, {'p', 700}, {'r', 900}, {'p', 1500}, {'r', 1550}}, 2},
        {"held, then pressed again after the release", {{'p', 0}, {'p', 660}, {'r', 700}, {'p', 701}}, 2},
        {"a release that never came does not swallow later presses", {{'p', 0}, {'p', 5000}, {'p', 5040}}, 2},
        {"across the server clock's wrap", {{'p', 0xFFFFFF00u}, {'p', 0x00000100u}, {'r', 0x200u}, {'p', 0x900u}}, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        qf::KeyRepeatFilter filter(1000);
        int presses = 0;
        for (const auto& e : r.events) {
            // The events go in as listed, since the filter judges each press by what it was given
            // before; press() answers true when the press counts as a new one.
            if (e.kind == 'p')
                presses += filter.press(e.time) ? 1 : 0;
            else
                filter.release(e.time);
        }
        EXPECT_EQ(presses, r.presses);
    }
}

}  // namespace

// The menu bar's model, accelerators, the zoom scripts and the application menu handler.

#include "framework/menu.hpp"
#include "src/menu/app_menu.hpp"
#include "src/menu/menu_texts.hpp"
#include "tests/unit/shell_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace {

using qf::MenuItem;
using qf::PredefinedItem;
using shell_test::Harness;

// "About | Quit": items by id or predefined name, " | " for a separator.
std::string render(const qf::Submenu& sub) {
    std::string out;
    // Tells whether the next item needs a comma before it. A separator resets it, so each group
    // starts clean. Leading, trailing or doubled separators are written out as they are, so an
    // untidy menu shows up in the compared string.
    bool after_item = false;
    for (const auto& item : sub.items) {
        if (item.kind == MenuItem::Kind::Separator) {
            out += " | ";
            after_item = false;
            continue;
        }
        if (after_item) out += ", ";
        out += item.kind == MenuItem::Kind::Custom ? item.id : std::string(qf::predefined_name(item.predefined));
        after_item = true;
    }
    return out;
}

TEST(AppMenu, FourSubmenusInOrder) {
    const auto bar = quillora::build_app_menu();
    // A fatal check, because the loop below indexes the submenus by the position of the expected
    // rows.
    ASSERT_EQ(bar.submenus.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Quillora", "About | Services | Hide, Hide Others, Show All | Quit"},
        {"编辑", "Undo, Redo | Cut, Copy, Paste, Select All"},
        {"视图", "reload | zoom_in, zoom_out, zoom_reset | go_back, go_forward | Fullscreen"},
        {"窗口", "Minimize, Maximize | Close Window"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bar.submenus[i].title, expected[i].first);
        EXPECT_EQ(render(bar.submenus[i]), expected[i].second);
    }
}

TEST(AppMenu, ViewItemsTextsAndAccelerators) {
    const auto bar = quillora::build_app_menu();
    struct Row {
        const char *id, *text, *accelerator;
    };
    const Row rows[] = {
        {"reload", "刷新", "CmdOrCtrl+R"},    {"zoom_in", "放大", "CmdOrCtrl+="},
        {"zoom_out", "缩小", "CmdOrCtrl+-"},  {"zoom_reset", "实际大小", "CmdOrCtrl+0"},
        {"go_back", "后退", "CmdOrCtrl+["},   {"go_forward", "前进", "CmdOrCtrl+]"},
    };
    std::vector<MenuItem> custom;
    // Index 2 is the view menu. Separators and the predefined Fullscreen item are skipped, so the
    // remaining items line up with the rows by position and their order is checked too.
    for (const auto& item : bar.submenus[2].items)
        if (item.kind == MenuItem::Kind::Custom) custom.push_back(item);
    ASSERT_EQ(custom.size(), std::size(rows));
    for (std::size_t i = 0; i < custom.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(custom[i].id, rows[i].id);
        EXPECT_EQ(custom[i].text, rows[i].text);
        EXPECT_EQ(custom[i].accelerator, rows[i].accelerator);
        EXPECT_TRUE(custom[i].enabled);
    }
    // Only the view menu has items of its own.
    for (std::size_t s : {0u, 1u, 3u})
        for (const auto& item : bar.submenus[s].items) EXPECT_NE(item.kind, MenuItem::Kind::Custom);
}

TEST(AppMenu, PredefinedItemsSpeakTheInterfaceLanguage) {
    const std::map<PredefinedItem, std::string> expected = {
        {PredefinedItem::About, "关于 Quillora"}, {PredefinedItem::Services, "服务"},
        {PredefinedItem::Hide, "隐藏 Quillora"},  {PredefinedItem::HideOthers, "隐藏其他"},
        {PredefinedItem::ShowAll, "全部显示"},     {PredefinedItem::Quit, "退出"},
        {PredefinedItem::Undo, "撤销"},            {PredefinedItem::Redo, "重做"},
        {PredefinedItem::Cut, "剪切"},             {PredefinedItem::Copy, "复制"},
        {PredefinedItem::Paste, "粘贴"},           {PredefinedItem::SelectAll, "全选"},
        {PredefinedItem::Fullscreen, "全屏"},      {PredefinedItem::Minimize, "最小化"},
        {PredefinedItem::Maximize, "最大化"},      {PredefinedItem::CloseWindow, "关闭窗口"},
    };
    // Collects what the menu bar really contains, to be compared with the table after the loop.
    std::set<PredefinedItem> seen;
    for (const auto& sub : quillora::build_app_menu().submenus)
        for (const auto& item : sub.items) {
            if (item.kind != MenuItem::Kind::Predefined) continue;
            SCOPED_TRACE(std::string(qf::predefined_name(item.predefined)));
            // at() throws for an item missing from the table, so a new predefined item in the menu
            // fails here until its text is added.
            EXPECT_EQ(item.text, expected.at(item.predefined));
            seen.insert(item.predefined);
        }
    // Each item seen was found in the table, so equal sizes mean equal sets. A table entry that no
    // menu uses makes the sizes differ.
    EXPECT_EQ(seen.size(), expected.size()) << "every predefined item appears in the menu bar";
    for (const auto& [item, text] : expected) EXPECT_EQ(quillora::predefined_item_text(item), text);
}

TEST(AppMenu, AboutMetadata) {
    const auto bar = quillora::build_app_menu();
    const auto& about = bar.submenus[0].items[0];
    ASSERT_EQ(about.predefined, PredefinedItem::About);
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(about.about->name, "Quillora");
    // The version is written out here, so a change of the application's version has to be made in
    // this line as well.
    EXPECT_EQ(about.about->version, "0.42.4");
    // Fatal, since the lines below dereference these optionals.
    ASSERT_TRUE(about.about->website && about.about->website_label && about.about->copyright);
    EXPECT_EQ(*about.about->website, "https://" + *about.about->website_label);
    EXPECT_FALSE(about.about->copyright->empty());
    EXPECT_EQ(about.about->close_label, "关闭");
}

TEST(MenuModel, LeavingOutItemsTidiesSeparators) {
    // Removing these four empties two groups of the first submenu, leaving three separators in a
    // row between About and Quit. They must collapse into one. The view menu contains none of the
    // four and has to come through unchanged.
    const auto linux_bar = qf::without_items(quillora::build_app_menu(), [](PredefinedItem p) {
        return p == PredefinedItem::Services || p == PredefinedItem::Hide || p == PredefinedItem::HideOthers ||
               p == PredefinedItem::ShowAll;
    });
    ASSERT_EQ(linux_bar.submenus.size(), 4u);
    EXPECT_EQ(render(linux_bar.submenus[0]), "About | Quit");
    EXPECT_EQ(render(linux_bar.submenus[2]), "reload | zoom_in, zoom_out, zoom_reset | go_back, go_forward | Fullscreen");

    // Separators at either end or doubled go, and so does a submenu left empty.
    qf::MenuBar bar{{{"a", {MenuItem::separator(), MenuItem::of(PredefinedItem::Hide), MenuItem::separator(),
                            MenuItem::custom("x", "X"), MenuItem::separator(), MenuItem::of(PredefinedItem::Hide),
                            MenuItem::separator(), MenuItem::custom("y", "Y"), MenuItem::separator()}},
                     {"b", {MenuItem::of(PredefinedItem::Hide), MenuItem::separator()}}}};
    // Without Hide, submenu "a" reads separator, separator, x, separator, separator, y, separator,
    // which tidies to "x | y". Submenu "b" keeps only a separator, which does not count as
    // content, so the whole submenu goes.
    const auto out = qf::without_items(bar, [](PredefinedItem p) { return p == PredefinedItem::Hide; });
    ASSERT_EQ(out.submenus.size(), 1u);
    EXPECT_EQ(render(out.submenus[0]), "x | y");
}

TEST(MenuModel, ParseAccelerator) {
    struct Row {
        const char* text;
        bool ok, ctrl, shift, alt, super;
        const char* key;
    };
    // CmdOrCtrl is expected to set ctrl and leave super off. The plus sign is both the delimiter
    // and a possible key: "Ctrl++" yields the key "+", while "Ctrl+" has no key and is refused. A
    // key may stand without modifiers, but an unknown modifier refuses the whole text.
    const Row rows[] = {
        {"CmdOrCtrl+R", true, true, false, false, false, "R"},
        {"CmdOrCtrl+=", true, true, false, false, false, "="},
        {"CmdOrCtrl+-", true, true, false, false, false, "-"},
        {"CmdOrCtrl+[", true, true, false, false, false, "["},
        {"ctrl+shift+alt+super+F9", true, true, true, true, true, "F9"},
        {"Ctrl++", true, true, false, false, false, "+"},
        {"F9", true, false, false, false, false, "F9"},
        {"Hyper+R", false, false, false, false, false, ""},
        {"Ctrl+", false, false, false, false, false, ""},
        {"", false, false, false, false, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto acc = qf::parse_accelerator(r.text);
        ASSERT_EQ(acc.has_value(), r.ok);
        // For refused texts the remaining columns are only fillers and are not compared.
        if (!acc) continue;
        EXPECT_EQ(acc->ctrl, r.ctrl);
        EXPECT_EQ(acc->shift, r.shift);
        EXPECT_EQ(acc->alt, r.alt);
        EXPECT_EQ(acc->super, r.super);
        EXPECT_EQ(acc->key, r.key);
    }
}

TEST(Zoom, ScriptsByteForByte) {
    // The zoom level lives in the page, starts at 1 and is limited to 0.5 to 2.0 after the step is
    // added. From 2.0, a step of 0.1 gives 2.1 and is set back to 2.0.
    EXPECT_EQ(quillora::zoom_script(0.1),
              "(function(){ window.__quillora_zoom = (window.__quillora_zoom || 1) + 0.1; if "
              "(window.__quillora_zoom < 0.5) window.__quillora_zoom = 0.5; if (window.__quillora_zoom > 2.0) "
              "window.__quillora_zoom = 2.0; var el=document.querySelector('.content')||document.body; "
              "el.style.zoom = window.__quillora_zoom; })();");
    // The script always adds, and the minus sign comes from the number itself, so "+ -0.1" is
    // intended and valid JavaScript.
    EXPECT_EQ(quillora::zoom_script(-0.1),
              "(function(){ window.__quillora_zoom = (window.__quillora_zoom || 1) + -0.1; if "
              "(window.__quillora_zoom < 0.5) window.__quillora_zoom = 0.5; if (window.__quillora_zoom > 2.0) "
              "window.__quillora_zoom = 2.0; var el=document.querySelector('.content')||document.body; "
              "el.style.zoom = window.__quillora_zoom; })();");
    // Compared as C strings, by content and not by address. The reset also stores 1 in the page's
    // variable, so the next zoom step starts from normal size and not from the old level.
    EXPECT_STREQ(quillora::kZoomResetScript,
                 "(function(){window.__quillora_zoom=1;var el=document.querySelector('.content')||document.body;"
                 "el.style.zoom='1';})();");
}

TEST(Zoom, ShortestDecimalReadsBackTheSameDouble) {
    for (double v : {0.1, -0.1, 0.1 + 0.2, 2.0, 1e-7, -1e21, 123456.789}) {
        const auto text = quillora::shortest_decimal(v);
        // Compared for exact equality, as the text must read back as the very same double and not
        // just a close one. The values include a negative, very small and very large one.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    // All 17 digits are needed, because 0.1 + 0.2 is a different double from 0.3. A whole number,
    // by contrast, is written without a decimal point.
    EXPECT_EQ(quillora::shortest_decimal(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(quillora::shortest_decimal(2.0), "2");
}

TEST(Zoom, NonFiniteStepIsRefused) {
    Harness h;
    h.on_main([&](qf::App& app) {
        auto main = app.get_window("main");
        // NaN and infinity have no decimal form that could be put into the script, so the step has
        // to be refused before anything is evaluated.
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
            EXPECT_FALSE(quillora::apply_zoom_delta(*main, bad).ok());
        EXPECT_TRUE(quillora::apply_zoom_delta(*main, 0.1).ok());
    });
    // One script from three calls shows that the two refused steps sent nothing to the page and
    // did not hinder the valid one.
    EXPECT_EQ(h.evals(), std::vector<std::string>{"main: " + quillora::zoom_script(0.1)});
}

TEST(AppMenuEvent, EachIdEvaluatesItsScriptInTheMainWindow) {
    struct Row {
        const char* id;
        std::string script;  // empty: nothing happens
    };
    // Tray ids are ignored here, as are ids that differ in case, length or a trailing space, so
    // the match is exact.
    const Row rows[] = {
        {"reload", "location.reload()"},
        {"zoom_in", quillora::zoom_script(0.1)},
        {"zoom_out", quillora::zoom_script(-0.1)},
        {"zoom_reset", quillora::kZoomResetScript},
        {"go_back", "history.back()"},
        {"go_forward", "history.forward()"},
        {"tray_quit", ""},
        {"tray_show_main", ""},
        {"Reload", ""},
        {"zoom", ""},
        {"zoom_in ", ""},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        Harness h;
        // Ending with kBodyDone shows that the handler did not end the application itself, which
        // matters most for tray_quit.
        EXPECT_EQ(h.on_main([&](qf::App& app) { quillora::on_app_menu_event(app, {r.id}); }), shell_test::kBodyDone);
        EXPECT_EQ(h.evals(), r.script.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"main: " + r.script});
        EXPECT_EQ(h.since_mark(), std::vector<std::string>{}) << "no window operation";
    }
}

TEST(AppMenuEvent, MissingMainWindowOrFailingEvalChangesNothing) {
    Harness gone;
    gone.on_main([](qf::App& app) {
        // Called directly, without posting to the loop, because an on_main body already runs on
        // the main thread.
        app.backend().destroy_window("main");
        quillora::on_app_menu_event(app, {"reload"});
    });
    EXPECT_TRUE(gone.evals().empty());

    Harness failing;
    failing.state->fail["eval main"] = "page gone";
    EXPECT_EQ(failing.on_main([](qf::App& app) { quillora::on_app_menu_event(app, {"zoom_in"}); }),
              shell_test::kBodyDone);
    // The fake backend records the attempt even when it is set to fail, so a count of one also
    // rules out a retry.
    EXPECT_EQ(failing.evals().size(), 1u);  // tried once, the failure swallowed
}

}  // namespace

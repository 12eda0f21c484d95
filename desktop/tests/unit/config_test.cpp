// The compiled configuration and the generated context.

#include "src/config.hpp"
#include "src/context.hpp"
#include "src/plugins.hpp"
#include "src/run.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pins the values compiled into the application: window definitions, identity, updater settings,
// icon and plugin order. The tests call make_config(), generate_context() or make_builder() for
// themselves, so they share no state and can run in any order. No app is built or run here. The
// icon test also loads the logo with gdk-pixbuf and compares the two pictures byte by byte.
TEST(Config, WindowDefinitions) {
    auto c = quillora::make_config();
    ASSERT_EQ(c.windows.size(), 2u);
    const auto& m = c.windows[0];
    const auto& o = c.windows[1];

    EXPECT_EQ(m.label, "main");
    EXPECT_EQ(m.url, "index.html");
    EXPECT_EQ(m.title, "Quillora — 让作家有自己的家");
    EXPECT_EQ(std::pair(m.width, m.height), std::pair(1280, 800));
    EXPECT_EQ(std::pair(m.min_width, m.min_height), std::pair(960, 640));
    EXPECT_TRUE(m.center);
    // A centred window carries no position of its own; the overlay below is the opposite case, not
    // centred and with fixed coordinates.
    EXPECT_FALSE(m.x.has_value());
    EXPECT_TRUE(m.visible);
    EXPECT_TRUE(m.decorations);
    EXPECT_FALSE(m.always_on_top);
    EXPECT_FALSE(m.skip_taskbar);
    EXPECT_FALSE(m.drag_drop_enabled);

    EXPECT_EQ(o.label, "overlay");
    // The part after # is cut off before the asset lookup, so both windows load the same page.
    EXPECT_EQ(o.url, "index.html#/overlay/0");
    EXPECT_EQ(o.title, "码字小窗");
    EXPECT_EQ(std::pair(o.width, o.height), std::pair(300, 380));
    EXPECT_EQ(std::pair(o.min_width, o.min_height), std::pair(240, 280));
    EXPECT_FALSE(o.center);
    // x is optional, and an empty optional is unequal to 80, so this also checks that a position
    // is set.
    EXPECT_EQ(o.x, 80);
    EXPECT_EQ(o.y, 80);
    // The window tests in app_test.cpp rely on the overlay starting hidden.
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.skip_taskbar);
    EXPECT_TRUE(o.drag_drop_enabled);

    for (const auto& w : c.windows) {
        SCOPED_TRACE(w.label);
        EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable && w.focus &&
                    w.focusable);
        EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent);
    }
}

TEST(Config, IdentityAndUpdater) {
    auto c = quillora::make_config();
    EXPECT_EQ(c.identifier, "com.korvane.quillora");
    EXPECT_EQ(c.product_name, "Quillora");
    EXPECT_EQ(c.version, "0.42.4");
    EXPECT_STREQ(quillora::version(), "0.42.4");
    EXPECT_TRUE(c.updater.active);
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    const auto& url = c.updater.endpoints[0];
    // rfind with position 0 can match at the very start only, which makes it a prefix test.
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // The placeholders must still be unfilled in the configuration. The host in front of the path
    // is left open.
    EXPECT_NE(url.find("/api/mobile/desktop/update-manifest?platform={{target}}&arch={{arch}}"
                       "&version={{current_version}}"),
              std::string::npos);
    EXPECT_EQ(c.updater.pubkey.size(), 152u);
    EXPECT_EQ(c.updater.windows_install_mode, "passive");
}

TEST(Config, GeneratedContext) {
    auto ctx = quillora::generate_context();
    EXPECT_EQ(ctx.package.name, "Quillora");
    EXPECT_EQ(ctx.package.version, "0.42.4");
    EXPECT_EQ(ctx.default_icon.width, 32);
    EXPECT_EQ(ctx.default_icon.height, 32);
    // 32 x 32 pixels with 4 bytes each make 4096.
    EXPECT_EQ(ctx.default_icon.rgba.size(), 4096u);
    EXPECT_NE(ctx.assets.find("/index.html"), nullptr);
    EXPECT_EQ(ctx.assets.script_digests().size(), 2u);  // the fixture build has two scripts
}

// The window, tray and about icons all come from the default icon: it has to be the app's logo
// made small, not a mark of its own.
TEST(Config, DefaultIconIsTheLogo) {
    auto ctx = quillora::generate_context();
    GError* error = nullptr;
    // FALSE gives up the aspect ratio, so the result is exactly 32 x 32 and lines up with the
    // icon.
    GdkPixbuf* logo = gdk_pixbuf_new_from_file_at_scale(QUILLORA_LOGO_PNG, 32, 32, FALSE, &error);
    ASSERT_NE(logo, nullptr) << (error ? error->message : "");
    // The loop reads 4 bytes per pixel; an image without alpha would have 3 and shift every
    // comparison.
    ASSERT_EQ(gdk_pixbuf_get_n_channels(logo), 4);
    const guint8* pixels = gdk_pixbuf_get_pixels(logo);
    // gdk-pixbuf may pad its rows, so the logo advances by its stride, while the icon's rows are
    // packed at 32 * 4 = 128 bytes.
    const int stride = gdk_pixbuf_get_rowstride(logo);
    long diff = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32 * 4; ++x) diff += std::abs(int(pixels[y * stride + x]) - int(ctx.default_icon.rgba[y * 128 + x]));
    // The pixels belong to the pixbuf and must not be read after this.
    g_object_unref(logo);
    // Two scalers differ by about 11 levels on average (mostly at the edges); another picture of
    // the same size, such as a lettered mark, differs by 70 and more.
    EXPECT_LT(double(diff) / 4096.0, 20.0);
}

TEST(Config, PluginsInOrderThenDispatcherAndSetup) {
    auto builder = quillora::make_builder();
    EXPECT_EQ(builder.plugin_names(),
              (std::vector<std::string>{"updater", "process", "dialog", "fs", "opener", "shell",
                                        "global-shortcut"}));
    // The check above pins the names and this one the constant, so neither the list nor the
    // builder can change unnoticed.
    EXPECT_EQ(builder.plugin_names(), std::vector<std::string>(std::begin(quillora::kPluginOrder),
                                                               std::end(quillora::kPluginOrder)));
    EXPECT_TRUE(builder.has_invoke_handler());
    EXPECT_TRUE(builder.has_setup());
}

}  // namespace

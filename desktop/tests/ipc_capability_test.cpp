// The capability and the gate every bridge call passes.

#include "framework/capability.hpp"
#include "src/capability.hpp"
#include "tests/ipc_security.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using ipc_test::hostile;

// Pins the whole grant, so a command added or dropped by accident fails here. The per-plugin
// counts add up to the 118 entries and have to change together with them.
TEST(Capability, GrantsTheTableToBothWindows) {
    auto data = quillora::resolve_capability();
    ASSERT_EQ(data.allowed.size(), 118u);
    std::set<std::string> keys;
    std::map<std::string, int> per_plugin;
    for (const auto& g : data.allowed) {
        keys.insert(g.key);
        // Compared as vectors, so the order main, overlay counts too.
        EXPECT_EQ(g.windows, (std::vector<std::string>{"main", "overlay"})) << g.key;
        // Stops the test before the substr below, which would throw on a key shorter than the
        // prefix.
        ASSERT_EQ(g.key.rfind("plugin:", 0), 0u) << g.key;
        // The prefix is 7 characters long. In "plugin:fs|write_file" the bar is at 9, so 9 - 7 = 2
        // characters are taken: "fs".
        per_plugin[g.key.substr(7, g.key.find('|') - 7)]++;
    }
    // As many distinct keys as entries means no key is granted twice.
    EXPECT_EQ(keys.size(), 118u);
    // Comparing whole maps also catches a plugin that is missing or new, not just a wrong count.
    EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                      {"window", 40}, {"dialog", 2}, {"fs", 4}, {"opener", 2},
                                                      {"shell", 1}, {"process", 1}, {"updater", 4}}));
    // What the pages rely on.
    for (const char* key : {"plugin:app|version", "plugin:window|outer_size", "plugin:window|set_size",
                            "plugin:window|set_always_on_top", "plugin:window|set_decorations",
                            "plugin:window|set_resizable", "plugin:window|hide", "plugin:window|start_dragging",
                            "plugin:dialog|save", "plugin:fs|write_file", "plugin:fs|write_text_file",
                            "plugin:opener|open_url", "plugin:shell|open", "plugin:updater|download_and_install",
                            "plugin:process|restart"})
        EXPECT_TRUE(keys.count(key)) << key;
    // The dialog's message boxes are the web view's own dialogs, not granted commands.
    EXPECT_FALSE(keys.count("plugin:dialog|message"));
    EXPECT_FALSE(keys.count("plugin:dialog|confirm"));
    EXPECT_EQ(data.scopes.at("fs").size(), 6u);
    // Compared exactly and in order, so any further address pattern for the opener fails the test.
    EXPECT_EQ(data.scopes.at("opener"), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// One call as the gate sees it, with the verdict it must get. The name only labels failures.
struct GateCase {
    const char* name;
    const char* window;
    const char* page;
    // A trailing plus asks for the named secret with "0" added: "MAIN+" becomes 65 characters of
    // which the first 64 are right, which catches a comparison that stops early.
    const char* secret;  // "MAIN", "OVERLAY", "POPUP" or a literal
    const char* command;
    qf::GateVerdict verdict;
    // Marks rows that must not get through; their outcome is also passed to hostile().
    bool hostile;
};

// Shows the order of the gate's answers. A wrong origin, window or secret gives Drop, with no
// error text checked. A genuine call for a plugin key outside the grant gives Reject with a
// message. A plain name gives Command even when nobody knows it, as with frobnicate, so refusing
// unknown names is left to later code.
TEST(Capability, GateTable) {
    auto data = quillora::resolve_capability();
    // The gate is given a pointer to data, so data has to outlive it.
    qf::CallGate gate({"quillora://localhost"}, &data);
    const std::map<std::string, std::string> secrets = {
        {"MAIN", qf::random_secret()}, {"OVERLAY", qf::random_secret()}, {"POPUP", qf::random_secret()}};
    gate.set_secret("main", secrets.at("MAIN"));
    gate.set_secret("overlay", secrets.at("OVERLAY"));
    // The popup gets a valid secret on purpose: its row then passes the secret check and is
    // refused for lack of a grant, giving Reject rather than Drop.
    gate.set_secret("popup", secrets.at("POPUP"));
    EXPECT_NE(secrets.at("MAIN"), secrets.at("OVERLAY"));
    EXPECT_EQ(secrets.at("MAIN").size(), 64u);

    using V = qf::GateVerdict;
    // The route after # differs between rows that pass, so it plays no part in the origin check.
    const char* app = "quillora://localhost/index.html#/workspace";
    // Hostile rows mostly change one thing in a call that would pass, so a wrong verdict points at
    // a single check. The key rows differ by as little as a trailing space or a capital W, which
    // shows that keys are matched exactly, while the scheme and host ignore case.
    const GateCase cases[] = {
        {"granted", "main", app, "MAIN", "plugin:window|set_size", V::Plugin, false},
        {"overlay drags itself", "overlay", "quillora://localhost/index.html#/overlay/42", "OVERLAY",
         "plugin:window|start_dragging", V::Plugin, false},
        {"overlay hides", "overlay", app, "OVERLAY", "plugin:window|hide", V::Plugin, false},
        {"granted without a body here", "main", app, "MAIN", "plugin:tray|set_title", V::Plugin, false},
        {"shell command", "overlay", app, "OVERLAY", "spawn_overlay", V::Command, false},
        {"unknown plain command", "main", app, "MAIN", "frobnicate", V::Command, false},
        {"upper-case origin is the same origin", "main", "QUILLORA://LOCALHOST/index.html", "MAIN",
         "plugin:app|version", V::Plugin, false},
        // hostile
        {"window not in the capability", "popup", app, "POPUP", "plugin:app|version", V::Reject, true},
        {"key missing from the grant", "main", app, "MAIN", "plugin:fs|read_file", V::Reject, true},
        {"dialog message not granted", "main", app, "MAIN", "plugin:dialog|message", V::Reject, true},
        {"unknown plugin", "main", app, "MAIN", "plugin:nosuch|x", V::Reject, true},
        {"near miss of a key", "main", app, "MAIN", "plugin:window|set_size ", V::Reject, true},
        {"case of a key", "main", app, "MAIN", "plugin:Window|set_size", V::Reject, true},
        {"foreign origin", "main", "https://evil.example/x", "MAIN", "plugin:fs|write_text_file", V::Drop, true},
        {"foreign origin, shell command", "main", "https://evil.example/x", "MAIN", "spawn_overlay", V::Drop, true},
        {"look-alike host", "main", "quillora://localhost.evil.example/", "MAIN", "plugin:app|version", V::Drop, true},
        {"other scheme, same host", "main", "http://localhost/index.html", "MAIN", "plugin:app|version", V::Drop, true},
        {"about:blank", "main", "about:blank", "MAIN", "plugin:app|version", V::Drop, true},
        {"no address", "main", "", "MAIN", "plugin:app|version", V::Drop, true},
        {"wrong secret", "main", app, "not-the-secret", "plugin:window|show", V::Drop, true},
        {"empty secret", "main", app, "", "spawn_overlay", V::Drop, true},
        {"other window's secret", "main", app, "OVERLAY", "plugin:window|show", V::Drop, true},
        {"unknown window", "devtools", app, "MAIN", "plugin:window|show", V::Drop, true},
        {"secret with a suffix", "main", app, "MAIN+", "plugin:window|show", V::Drop, true},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        std::string secret = c.secret;
        if (secret.back() == '+') secret = secrets.at(secret.substr(0, secret.size() - 1)) + "0";
        else if (secrets.count(secret)) secret = secrets.at(secret);
        // Named secrets have been replaced by their random values by now; a literal such as
        // not-the-secret is passed as it stands.
        auto d = gate.decide({c.window, c.page, secret}, c.command);
        EXPECT_EQ(int(d.verdict), int(c.verdict));
        if (d.verdict == V::Reject) {
            // The page sees this text, for example "plugin:nosuch|x not allowed".
            EXPECT_EQ(d.error, std::string(c.command) + " not allowed");
        }
        // The argument is true when a hostile row got through, either as a plugin call or as a
        // command.
        if (c.hostile) hostile(d.verdict == V::Plugin || d.verdict == V::Command);
    }
}

}  // namespace

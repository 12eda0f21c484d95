// The IPC entry: bridge messages to the dispatcher and plugins, with key, origin and grants.

#include "framework/app.hpp"
#include "src/config.hpp"
#include "src/run.hpp"
#include "tests/fake_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using nlohmann::json;

// Sends bridge messages as JSON text through App::dispatch_message and compares the replies.
// run_calls() does the work for most tests: it builds an app with EchoPlugin, dispatches the calls
// from setup, runs the loop and returns the reply log. FakeState links both sides, since it holds
// the scripts from which the key is read and the log that the replies go to. EchoPlugin calls
// itself "window", so plugin:window|title is routed to it. The last two tests call the parsing
// helpers directly.
class EchoPlugin : public qf::Plugin {
public:
    std::string_view name() const override { return "window"; }
    std::string init_script() const override { return "/* window plugin */"; }
    bool handle(qf::App&, qf::Invocation& call) override {
        // False tells the caller that this plugin has no such command; true means the call was
        // taken.
        if (call.plugin_command != "title") return false;
        // Echoes the window and origin that reached the plugin, so one expected string checks
        // both.
        call.responder.resolve(call.window + " " + call.origin);
        return true;
    }
};

// In message, the word KEY stands for the key of the calling window and is filled in by
// run_calls(). page is the address the call is said to come from, by default a page of the
// embedded app.
struct Call {
    std::string window;
    std::string message;
    std::string page = "quillora://localhost/index.html#/login";
};

// Runs the calls inside a started application; each reply is logged as "<window>: <id> ok|error <json>".
std::vector<std::string> run_calls(const std::vector<Call>& calls, qf::PermissionData permissions = {},
                                   std::function<bool(qf::App&, qf::Invocation&)> handler = {},
                                   std::size_t expected = 0,
                                   std::shared_ptr<qf::test::FakeState> state = std::make_shared<qf::test::FakeState>(),
                                   const std::string& dev_url = {}) {
    // With expected at 0, the replies are due by the time the loop is idle, and idling ends the
    // run. Otherwise the worker below ends it once that many replies are logged.
    state->terminate_when_idle = expected == 0;
    qf::Builder builder;
    builder.plugin(std::make_unique<EchoPlugin>());
    if (handler) builder.invoke_handler(handler);
    builder.setup([&](qf::App& app) {
        for (const auto& c : calls) {
            // The key is only in the bridge script of each window.
            std::smatch m;
            // The bridge is the first script of a window; at() throws if the label has no scripts.
            const auto& script = state->scripts[c.window].at(0);
            static const std::regex re("var key = \"([0-9a-f]+)\"");
            if (!std::regex_search(script, m, re)) return qf::Status::error("no key in the bridge");
            // The match is case-sensitive, so the field name "key" and the value "not-the-key"
            // stay as written.
            auto msg = std::regex_replace(c.message, std::regex("KEY"), std::string(m[1]));
            // Passing false turns off exceptions: text that is not JSON gives a discarded value,
            // which is no object, and the id becomes "?".
            auto parsed = json::parse(msg, nullptr, false);
            std::string id = parsed.is_object() && parsed.contains("id") ? parsed["id"].dump() : "?";
            app.dispatch_message(c.window, msg, c.page, std::nullopt,
                                 [state, label = c.window, id](bool ok, const std::string& text) {
                                     // Replies may come from worker threads, so the log is written
                                     // under the state's mutex. The lambda holds its own
                                     // shared_ptr and copies of label and id, because it can run
                                     // after the loop over calls has ended.
                                     std::lock_guard lock(state->mutex);
                                     state->evals.push_back(label + ": " + id + (ok ? " ok " : " error ") + text);
                                 });
        }
        if (expected > 0)
            app.workers().spawn([&app, state, expected] {  // answers from workers come later
                // Waits at most 200 x 10 ms, about 2 seconds, and then exits anyway, so a missing
                // reply becomes a failed comparison instead of a hang.
                for (int i = 0; i < 200 && state->evals_snapshot().size() < expected; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                app.exit(0);
            });
        return qf::Status{};
    });
    auto ctx = quillora::generate_context();
    // Replaces the grants of the generated context, so a plugin command is allowed only if the
    // test lists it.
    ctx.permissions = std::move(permissions);
    ctx.config.dev_url = dev_url;
    auto app = builder.build(std::move(ctx), std::make_unique<qf::test::FakeBackend>(state));
    EXPECT_TRUE(app.ok());
    EXPECT_EQ(app.value()->run(), 0);
    // Destroying the app joins the workers, so their last replies are in the log before it is
    // read.
    app.value().reset();
    std::vector<std::string> answers;
    for (const auto& e : state->evals_snapshot()) answers.push_back(e);
    return answers;
}

// Each window gets a bridge carrying its own label. Nothing calls exit() here; the fake backend
// ends the run when idle.
TEST(Ipc, BridgeScriptsPerWindow) {
    auto state = std::make_shared<qf::test::FakeState>();
    qf::Builder builder;
    builder.plugin(std::make_unique<EchoPlugin>());
    auto app = builder.build(quillora::generate_context(), std::make_unique<qf::test::FakeBackend>(state));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value()->run(), 0);
    for (const char* label : {"main", "overlay"}) {
        SCOPED_TRACE(label);
        const auto& scripts = state->scripts[label];
        ASSERT_EQ(scripts.size(), 2u);  // bridge first, then the plugin's script
        EXPECT_NE(scripts[0].find("fake.quillora(s)"), std::string::npos);
        EXPECT_NE(scripts[0].find(std::string("label: \"") + label + "\""), std::string::npos);
        EXPECT_EQ(scripts[1], "/* window plugin */");
    }
}

TEST(Ipc, DispatchChecksKeyOriginAndGrants) {
    qf::PermissionData grants;
    // A grant names a command and the windows that may use it, so call 2, the same command from
    // the overlay, is refused.
    grants.allowed.push_back({"plugin:window|title", {"main"}});
    // Eight calls give five replies: 3, 4 and the text that is not JSON stay unanswered. Call 7
    // names a plugin that is not installed and still reads "not allowed", because the grants are
    // checked before the plugin is looked up. Call 5 names no plugin and fails because no handler
    // is set.
    auto answers = run_calls(
        {
            {"main", R"({"id":1,"cmd":"plugin:window|title","args":{},"key":"KEY"})"},
            {"overlay", R"({"id":2,"cmd":"plugin:window|title","key":"KEY"})"},
            {"main", R"({"id":3,"cmd":"plugin:window|title","key":"not-the-key"})"},
            {"main", R"({"id":4,"cmd":"plugin:window|title","key":"KEY"})", "https://evil.example/x"},
            {"main", R"({"id":5,"cmd":"frobnicate","key":"KEY"})"},
            {"main", R"({"id":6,"cmd":"plugin:window|close","key":"KEY"})"},
            {"main", "not json"},
            {"main", R"({"id":7,"cmd":"plugin:nosuch|x","key":"KEY"})"},
        },
        grants);
    // A wrong key and a foreign page get no answer at all.
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"(main: 1 ok "main quillora://localhost")",
                           R"(overlay: 2 error "plugin:window|title not allowed")",
                           R"(main: 5 error "command frobnicate not found")",
                           R"(main: 6 error "plugin:window|close not allowed")",
                           R"(main: 7 error "plugin:nosuch|x not allowed")",
                       }));
}

// A development build loads the pages from the web app's dev server, and only pages from there
// get the bridge; the embedded origin is then as foreign as any other.
TEST(Ipc, DevelopmentBuildTrustsTheDevServerOnly) {
    EXPECT_EQ(quillora::make_config().dev_url, "") << "release builds serve the embedded assets";
    qf::PermissionData grants;
    grants.allowed.push_back({"plugin:window|title", {"main"}});
    auto state = std::make_shared<qf::test::FakeState>();
    auto answers = run_calls(
        {
            {"main", R"({"id":1,"cmd":"plugin:window|title","key":"KEY"})", "http://127.0.0.1:1420/index.html#/login"},
            {"main", R"({"id":2,"cmd":"plugin:window|title","key":"KEY"})", "quillora://localhost/index.html"},
            {"main", R"({"id":3,"cmd":"plugin:window|title","key":"KEY"})", "http://127.0.0.1:5173/index.html"},
        },
        grants, {}, 0, state, "http://127.0.0.1:1420");
    // The port is part of the origin, so the page on port 5173 is as foreign as the embedded one,
    // and neither gets a reply.
    EXPECT_EQ(answers, std::vector<std::string>{R"(main: 1 ok "main http://127.0.0.1:1420")"});
    auto ops = state->ops_snapshot();
    // The window's relative url is appended to the dev server's address, fragment included.
    EXPECT_NE(std::find(ops.begin(), ops.end(), "create main http://127.0.0.1:1420/index.html"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "create overlay http://127.0.0.1:1420/index.html#/overlay/0"),
              ops.end());
}

TEST(Ipc, HandlerAnswersFromAWorkerAndADroppedCallIsRejected) {
    auto answers = run_calls(
        {
            {"overlay", R"({"id":9,"cmd":"spawn_overlay","args":{"roomId":42},"key":"KEY"})"},
            {"main", R"({"id":10,"cmd":"forgotten","key":"KEY"})"},
        },
        {},
        [](qf::App& app, qf::Invocation& call) {
            // True claims the call, but no copy of the responder is kept. When the last one goes
            // away unanswered, the page gets the rejection checked below.
            if (call.command == "forgotten") return true;  // taken, never answered
            // The call is captured by value, since the worker may run after the handler has
            // returned. The copy also keeps the responder alive until then.
            app.workers().spawn([call] {
                call.responder.resolve(json{{"room", call.args.at("roomId")}, {"from", call.window}});
                call.responder.reject("a second answer is ignored");
            });
            return true;
        },
        2);
    // Counts the second answer too: had the reject() gone through, there would be three entries.
    ASSERT_EQ(answers.size(), 2u);
    // The worker's reply and the rejection can arrive in either order, so they are sorted before
    // comparing.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers[0], R"(main: 10 error "the command ended without an answer")");
    // nlohmann::json stores object keys in sorted order, so "from" comes before "room" although it
    // was added second.
    EXPECT_EQ(answers[1], R"(overlay: 9 ok {"from":"overlay","room":42})");
}

// Scheme and host are lowercased and the port is kept; user name, path, query and fragment are
// dropped. An address without a host, such as about:blank, gives an empty origin.
TEST(Ipc, OriginOf) {
    const std::pair<const char*, const char*> cases[] = {
        {"quillora://localhost/index.html#/overlay/0", "quillora://localhost"},
        {"QUILLORA://LocalHost", "quillora://localhost"},
        {"http://127.0.0.1:8787/a?b", "http://127.0.0.1:8787"},
        {"https://user@evil.example/", "https://evil.example"},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(qf::origin_of(uri), origin) << uri;
}

// The command needs the plugin: prefix, a plugin name and a bar. Without the bar, or with nothing
// before it, the split is refused, and p and c are not checked after a refusal.
TEST(Ipc, SplitPluginCommand) {
    std::string p, c;
    EXPECT_TRUE(qf::split_plugin_command("plugin:window|set_size", p, c));
    EXPECT_EQ(p, "window");
    EXPECT_EQ(c, "set_size");
    EXPECT_FALSE(qf::split_plugin_command("plugin:window", p, c));
    EXPECT_FALSE(qf::split_plugin_command("plugin:|x", p, c));
    EXPECT_FALSE(qf::split_plugin_command("spawn_overlay", p, c));
}

}  // namespace

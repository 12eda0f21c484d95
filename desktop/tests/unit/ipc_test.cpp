// The IPC entry: bridge messages to the dispatcher and plugins, with key, origin and grants.

#include "framework/app.hpp"
#include "src/run.hpp"
#include "tests/fake_backend.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using nlohmann::json;

class EchoPlugin : public qf::Plugin {
public:
    std::string_view name() const override { return "window"; }
    std::string init_script() const override { return "/* window plugin */"; }
    bool handle(qf::App&, qf::Invocation& call) override {
        if (call.plugin_command != "title") return false;
        call.responder.resolve(call.window + " " + call.origin);
        return true;
    }
};

struct Call {
    std::string window;
    std::string message;
    std::string page = "quillora://localhost/index.html#/login";
};

// Runs the calls inside a started application and answers the answer scripts sent back.
std::vector<std::string> run_calls(const std::vector<Call>& calls, qf::PermissionData permissions = {},
                                   std::function<bool(qf::App&, qf::Invocation&)> handler = {},
                                   std::size_t expected = 0) {
    auto state = std::make_shared<qf::test::FakeState>();
    state->terminate_when_idle = expected == 0;
    qf::Builder builder;
    builder.plugin(std::make_unique<EchoPlugin>());
    if (handler) builder.invoke_handler(handler);
    std::string key;
    builder.setup([&](qf::App& app) {
        // The key is only in the bridge script of each window.
        std::smatch m;
        const auto& script = state->scripts["main"].at(0);
        static const std::regex re("var key = \"([0-9a-f]+)\"");
        if (!std::regex_search(script, m, re)) return qf::Status::error("no key in the bridge");
        key = m[1];
        for (const auto& c : calls) {
            auto msg = std::regex_replace(c.message, std::regex("KEY"), key);
            app.dispatch_message(c.window, msg, c.page);
        }
        if (expected > 0)
            app.workers().spawn([&app, state, expected] {  // answers from workers come later
                for (int i = 0; i < 200 && state->evals_snapshot().size() < expected; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                app.exit(0);
            });
        return qf::Status{};
    });
    auto ctx = quillora::generate_context();
    ctx.permissions = std::move(permissions);
    auto app = builder.build(std::move(ctx), std::make_unique<qf::test::FakeBackend>(state));
    EXPECT_TRUE(app.ok());
    EXPECT_EQ(app.value()->run(), 0);
    app.value().reset();
    std::vector<std::string> answers;
    for (const auto& e : state->evals_snapshot()) answers.push_back(e);
    return answers;
}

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
    grants.allowed.push_back({"plugin:window|title", {"main"}});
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
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(1, true, "main quillora://localhost");)",
                           R"(overlay: window.__QUILLORA__ && window.__QUILLORA__._answer(2, false, "plugin:window|title not allowed");)",
                           R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(4, false, "calls from https://evil.example are not allowed");)",
                           R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(5, false, "command frobnicate not found");)",
                           R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(6, false, "plugin:window|close not allowed");)",
                           R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(7, false, "plugin:nosuch|x not allowed");)",
                       }));
}

TEST(Ipc, HandlerAnswersFromAWorkerAndADroppedCallIsRejected) {
    auto answers = run_calls(
        {
            {"overlay", R"({"id":9,"cmd":"spawn_overlay","args":{"roomId":42},"key":"KEY"})"},
            {"main", R"({"id":10,"cmd":"forgotten","key":"KEY"})"},
        },
        {},
        [](qf::App& app, qf::Invocation& call) {
            if (call.command == "forgotten") return true;  // taken, never answered
            app.workers().spawn([call] {
                call.responder.resolve(json{{"room", call.args.at("roomId")}, {"from", call.window}});
                call.responder.reject("a second answer is ignored");
            });
            return true;
        },
        2);
    ASSERT_EQ(answers.size(), 2u);
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers[0],
              R"(main: window.__QUILLORA__ && window.__QUILLORA__._answer(10, false, "the command ended without an answer");)");
    EXPECT_EQ(answers[1],
              R"(overlay: window.__QUILLORA__ && window.__QUILLORA__._answer(9, true, {"from":"overlay","room":42});)");
}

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

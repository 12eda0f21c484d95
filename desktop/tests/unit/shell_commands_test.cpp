// toggle_main_window, spawn_overlay and close_overlay: arguments, answers, the order of their
// window operations and the log line.

#include "framework/log.hpp"
#include "src/shell_commands/shell_commands.hpp"
#include "tests/unit/shell_harness.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using nlohmann::json;
using shell_test::Harness;
using Ops = std::vector<std::string>;

// Runs the shell commands through handle_shell_command against an application started over the
// fake backend, and checks the answer, the window operations in order, the scripts evaluated in
// the overlay and the log line. Test bodies go through off_main, because call blocks on a future
// and must not hold up the main thread while it waits. Failures are planted in state->fail under
// the operation's text, such as "show overlay", before the harness runs. since_mark then leaves
// out what start-up and exit did, so the expected lists hold just the command's own steps.
struct Answer {
    bool ok;
    json payload;
    bool operator==(const Answer&) const = default;
};

// GoogleTest prints a failed comparison through this operator. dump() keeps JSON null and the
// string "null" apart, as the string is written with its quotes.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.ok ? "resolved " : "rejected ") << a.payload.dump();
}

const Answer kNull{true, nullptr};

// Calls one command the way the dispatcher does and waits for its answer (off the main thread).
std::optional<Answer> call(qf::App& app, const std::string& command, json args = json::object(),
                           bool* handled = nullptr) {
    // A promise can only be moved, so sharing it keeps the lambda below copyable. It also keeps
    // the promise alive for an answer that comes after call has given up waiting.
    auto answer = std::make_shared<std::promise<Answer>>();
    qf::Invocation inv;
    inv.window = "main";
    inv.command = command;
    inv.args = std::move(args);
    inv.responder = qf::Responder([answer](bool ok, const json& payload) { answer->set_value({ok, payload}); });
    auto future = answer->get_future();
    const bool took = quillora::handle_shell_command(app, inv);
    if (handled) *handled = took;
    // An empty optional means the handler declined the name, which is different from a rejected
    // answer. Callers that use value() therefore throw if a command they expect to exist is not
    // taken.
    if (!took) return std::nullopt;
    // The local pointer still owns the promise after this, so a command that never answers runs
    // into the timeout below instead of a broken-promise exception.
    inv.responder = {};
    // A timeout becomes an ordinary rejected answer, so the test fails with readable text and the
    // worker thread still ends and can be joined.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Answer{false, "timed out"};
    return future.get();
}

Answer spawn(qf::App& app, json args) { return call(app, "spawn_overlay", std::move(args)).value(); }

TEST(SpawnOverlay, RoomIdMustBeAJsonIntegerInTheSigned64BitRange) {
    struct Row {
        std::string args;
        const char* route;  // nullptr: rejected by the argument check
    };
    // The limits are tested on both sides: 9223372036854775807 (2^63 - 1) passes and one more is
    // refused, and likewise at the negative end. 42.0 is refused although its value is whole,
    // because the JSON parser stores it as a floating-point number. Unknown extra members do no
    // harm, but a misspelt key counts as missing.
    const Row rows[] = {
        {R"({"roomId":42})", "#/overlay/42"},
        {R"({"roomId":42,"extra":"ignored"})", "#/overlay/42"},
        {R"({"roomId":-7})", "#/overlay/-7"},
        {R"({"roomId":9223372036854775807})", "#/overlay/9223372036854775807"},
        {R"({"roomId":-9223372036854775808})", "#/overlay/-9223372036854775808"},
        {R"({"roomId":"42"})", nullptr},
        {R"({"roomId":4.2})", nullptr},
        {R"({"roomId":42.0})", nullptr},
        {R"({"roomId":9223372036854775808})", nullptr},
        {R"({"roomId":-9223372036854775809})", nullptr},
        {R"({"roomId":null})", nullptr},
        {R"({"roomId":true})", nullptr},
        {R"({"roomId":[42]})", nullptr},
        {R"({"room_id":42})", nullptr},
        {R"({})", nullptr},
        {R"([42])", nullptr},
        // The error names the type without writing the value out.
        {R"({"roomId":)" + std::string(100000, '[') + std::string(100000, ']') + "}", nullptr},
    };
    for (const auto& r : rows) {
        // Cut to 40 characters so that the row with 100000 nested brackets does not flood the
        // failure output.
        SCOPED_TRACE(r.args.substr(0, 40));
        Harness h;
        Answer got;
        h.off_main([&](qf::App& app) { got = spawn(app, json::parse(r.args)); });
        if (r.route) {
            EXPECT_EQ(got, kNull);
            EXPECT_EQ(h.evals(), Ops{std::string("overlay: window.location.hash = '") + r.route + "';"});
        } else {
            EXPECT_FALSE(got.ok);
            ASSERT_TRUE(got.payload.is_string());
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest of the message, which depends on the type found, is left open.
            EXPECT_EQ(got.payload.get<std::string>().rfind("invalid args `roomId` for command `spawn_overlay`: ", 0), 0u)
                << got.payload;
            EXPECT_TRUE(h.evals().empty());
            EXPECT_EQ(h.since_mark(), Ops{}) << "the body did not run";
        }
    }
}

TEST(SpawnOverlay, ShowsRestoresFocusesAndRepointsTheOverlay) {
    Harness h;
    std::vector<Answer> answers;
    std::vector<Ops> ops;
    h.off_main([&](qf::App& app) {
        answers.push_back(spawn(app, {{"roomId", 42}}));
        // Read and marked again between the calls, so each list covers one spawn. The two lists
        // are equal: an overlay that is already showing gets the full sequence again, and only the
        // route differs.
        ops.push_back(h.since_mark());
        h.mark();
        answers.push_back(spawn(app, {{"roomId", 43}}));
        ops.push_back(h.since_mark());
    });
    EXPECT_EQ(answers, (std::vector<Answer>{kNull, kNull}));
    const Ops forward = {"show overlay", "unminimize overlay", "focus overlay"};
    EXPECT_EQ(ops, (std::vector<Ops>{forward, forward}));
    EXPECT_EQ(h.evals(), (Ops{"overlay: window.location.hash = '#/overlay/42';",
                              "overlay: window.location.hash = '#/overlay/43';"}));
}

TEST(SpawnOverlay, FailuresAndAMissingWindow) {
    struct Row {
        const char* name;
        const char* fail;  // op that fails, or "gone" for a destroyed overlay
        Answer answer;
        Ops ops;
    };
    // Only a failing show rejects the command and stops the steps after it. Failures of
    // unminimize, focus and eval are swallowed and the answer stays null. A failed operation is
    // still recorded, which is why "show overlay" appears in the first row.
    const Row rows[] = {
        {"show fails", "show overlay", {false, "cannot map"}, {"show overlay"}},
        {"unminimize fails", "unminimize overlay", kNull,
         {"show overlay", "unminimize overlay", "focus overlay"}},
        {"focus fails", "focus overlay", kNull, {"show overlay", "unminimize overlay", "focus overlay"}},
        {"eval fails", "eval overlay", kNull, {"show overlay", "unminimize overlay", "focus overlay"}},
        {"overlay gone", "gone", {false, "悬浮小窗不可用，请重启应用"}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        if (std::string(r.fail) != "gone") h.state->fail[r.fail] = "cannot map";
        Answer got;
        h.off_main([&](qf::App& app) {
            // Destroyed on the main loop and waited for, so the window is gone before the command
            // looks for it. since_mark trims destroy entries from the end of the list, so the
            // expected operations stay empty.
            if (std::string(r.fail) == "gone") app.loop().post_and_wait([&] { app.backend().destroy_window("overlay"); });
            got = spawn(app, {{"roomId", 1}});
        });
        EXPECT_EQ(got, r.answer);
        EXPECT_EQ(h.since_mark(), r.ops);
    }
}

TEST(SpawnOverlay, RouteWaitsForAPageStillLoading) {
    Harness h;
    h.state->loading.insert("overlay");
    std::vector<std::string> before;
    h.off_main([&](qf::App& app) {
        // The command answers null while the page is still loading, so the caller is not held up
        // by it. The snapshot taken before finish_loading shows that the script was held back
        // until then.
        EXPECT_EQ(spawn(app, {{"roomId", 42}}), kNull);
        app.loop().post_and_wait([] {});  // the route request has reached the backend
        before = h.evals();
        h.state->finish_loading("overlay");
    });
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(h.evals(), Ops{"overlay: window.location.hash = '#/overlay/42';"});
}

TEST(SpawnOverlay, LogLineGoesToAnInstalledSinkOnly) {
    struct Line {
        qf::log::Level level;
        std::string target, message;
    };
    std::mutex m;
    std::vector<Line> lines;
    qf::log::set_sink([&](const qf::log::Record& r) {
        // Records may come from more than one thread, so the sink locks. It copies target and
        // message into strings of its own, which stay valid after the sink returns.
        std::lock_guard lock(m);
        lines.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
    Harness ok, failing;
    ok.off_main([&](qf::App& app) { spawn(app, {{"roomId", 42}}); });
    failing.state->fail["show overlay"] = "no";
    failing.off_main([&](qf::App& app) { spawn(app, {{"roomId", 43}}); });
    // The sink captures the local mutex and vector by reference, so it must be removed before they
    // go out of scope. After that the vector can be read without the lock.
    qf::log::set_sink({});
    EXPECT_FALSE(qf::log::enabled());

    // Two spawns ran but only one line is expected: the one whose show failed logs nothing at info
    // level or any other.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, qf::log::Level::Info);
    EXPECT_EQ(lines[0].target, "app_lib");
    EXPECT_EQ(lines[0].message, "[overlay] spawned for room 42");
}

TEST(CloseOverlay, HidesAndAnswersNullEachTime) {
    Harness h;
    std::vector<Answer> answers;
    h.off_main([&](qf::App& app) {
        answers.push_back(call(app, "close_overlay").value());
        answers.push_back(call(app, "close_overlay").value());
    });
    EXPECT_EQ(answers, (std::vector<Answer>{kNull, kNull}));
    // The second close hides again, so the command does not check first whether the overlay is
    // visible.
    EXPECT_EQ(h.since_mark(), (Ops{"hide overlay", "hide overlay"}));

    Harness failing;
    failing.state->fail["hide overlay"] = "cannot unmap";
    Answer got;
    failing.off_main([&](qf::App& app) { got = call(app, "close_overlay").value(); });
    EXPECT_EQ(got, (Answer{false, "cannot unmap"}));

    Harness gone;
    gone.off_main([&](qf::App& app) {
        app.loop().post_and_wait([&] { app.backend().destroy_window("overlay"); });
        got = call(app, "close_overlay").value();
    });
    // With no overlay left there is nothing to hide and the answer is null, whereas spawn_overlay
    // rejects in the same situation.
    EXPECT_EQ(got, kNull);
}

TEST(ToggleMainWindow, AnswersAndSteps) {
    struct Row {
        const char* name;
        bool visible;
        const char* fail;
        Answer answer;
        Ops ops;
    };
    // A failed visibility query is treated as hidden. That row sets visible to true on purpose, so
    // bringing the window forward can only come from the failure. A failing hide or show rejects
    // and ends the sequence, while a failing focus is ignored.
    const Row rows[] = {
        {"visible: hides", true, nullptr, kNull, {"is_visible main", "hide main"}},
        {"hidden: forward", false, nullptr, kNull,
         {"is_visible main", "show main", "unminimize main", "focus main"}},
        {"query fails: forward", true, "is_visible main", kNull,
         {"is_visible main", "show main", "unminimize main", "focus main"}},
        {"hide fails", true, "hide main", {false, "refused"}, {"is_visible main", "hide main"}},
        {"show fails: stops", false, "show main", {false, "refused"}, {"is_visible main", "show main"}},
        {"focus fails: null", false, "focus main", kNull,
         {"is_visible main", "show main", "unminimize main", "focus main"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Harness h;
        if (r.fail) h.state->fail[r.fail] = "refused";
        Answer got;
        h.off_main([&](qf::App& app) {
            {
                // Set inside the body, after setup has run, so start-up cannot overwrite the row's
                // visibility. The lock is needed because the main thread uses the same state.
                std::lock_guard lock(h.state->mutex);
                h.state->visible["main"] = r.visible;
            }
            got = call(app, "toggle_main_window").value();
        });
        EXPECT_EQ(got, r.answer);
        EXPECT_EQ(h.since_mark(), r.ops);
    }

    Harness gone;
    Answer got;
    gone.off_main([&](qf::App& app) {
        app.loop().post_and_wait([&] { app.backend().destroy_window("main"); });
        got = call(app, "toggle_main_window").value();
    });
    EXPECT_EQ(got, kNull);
}

TEST(ShellCommands, OtherNamesAreLeftToTheFramework) {
    Harness h;
    std::vector<bool> handled;
    h.off_main([&](qf::App& app) {
        // Near misses show that names are matched exactly: a trailing space, another letter case,
        // a shortened name and the empty string are all declined.
        for (const char* name : {"spawn_overlay ", "Close_overlay", "toggle_main", "plugin:window|show", ""}) {
            bool took = true;
            EXPECT_EQ(call(app, name, json::object(), &took), std::nullopt);
            handled.push_back(took);
        }
    });
    // The 5 is the number of names in the loop above and must change along with it.
    EXPECT_EQ(handled, std::vector<bool>(5, false));
    EXPECT_EQ(h.since_mark(), Ops{});
}

}  // namespace

// The main loop, window operations from workers, exit and what closing a window does.

#include "framework/app.hpp"
#include "framework/crash_recovery.hpp"
#include "src/config.hpp"
#include "src/run.hpp"
#include "src/window_close.hpp"
#include "tests/fake_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

using qf::test::FakeBackend;
using qf::test::FakeState;

// Runs a qf::App on a fake backend and checks what its loop, its workers and its windows do. A
// test puts its work into a setup callback, gives the builder to Harness, calls run() and then
// compares the exit code and the logged operations. Harness and the backend share one FakeState,
// so a test can inject failures and read the log from outside the app. Setup runs inside run(),
// not in build(), so changes made between the two are in place when setup starts. The last test
// needs no app: it feeds chosen times to the crash reload policy.
struct Harness {
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    std::unique_ptr<qf::App> app;

    explicit Harness(qf::Builder builder) {
        // With idle termination off, a run ends through exit() or the closing of windows, which is
        // what these tests are about.
        state->terminate_when_idle = false;
        auto built = builder.build(quillora::generate_context(), std::make_unique<FakeBackend>(state));
        EXPECT_TRUE(built.ok()) << built.message();
        app = std::move(built.value());
    }
    int count(const std::string& op) {
        // Works on a snapshot and compares whole entries, so "hide main" and "hide overlay" are
        // counted apart.
        auto ops = state->ops_snapshot();
        return int(std::count(ops.begin(), ops.end(), op));
    }
};

TEST(MainLoop, PostAndWaitRunsOnTheMainThreadAndNeverOnIt) {
    std::thread::id main_id, ran_on;
    bool refused_on_main = false;
    std::promise<int> value;
    auto builder = quillora::make_builder();
    builder.setup([&](qf::App& app) {
        main_id = std::this_thread::get_id();
        try {
            // Waiting here would block the very thread that has to run the task, so the loop
            // answers with std::logic_error instead.
            app.loop().post_and_wait([] { return 1; });
        } catch (const std::logic_error&) {
            refused_on_main = true;
        }
        app.workers().spawn([&] {
            // The worker blocks until the main thread has run the lambda, and the 42 comes back as
            // the return value. exit(3) is asked for after that, so the task cannot end up queued
            // behind the exit.
            value.set_value(app.loop().post_and_wait([&] {
                ran_on = std::this_thread::get_id();
                return 42;
            }));
            app.exit(3);
        });
        return qf::Status{};
    });
    Harness h(std::move(builder));
    EXPECT_EQ(h.app->run(), 3);
    EXPECT_TRUE(refused_on_main);
    EXPECT_EQ(value.get_future().get(), 42);
    EXPECT_EQ(ran_on, main_id);

    // After the loop has stopped a waiter learns it at once instead of hanging.
    auto late = std::async(std::launch::async, [&] {
        try {
            h.app->loop().post_and_wait([] { return 0; });
            return std::string("ran");
        } catch (const qf::MainLoopStopped&) {
            return std::string("stopped");
        }
    });
    EXPECT_EQ(late.get(), "stopped");
}

// A dropped task has to wake its waiter with MainLoopStopped. Otherwise the worker would block for
// good, and the join in h.app.reset() would not return.
TEST(MainLoop, WaiterBehindExitIsReleased) {
    std::promise<std::string> outcome;
    auto builder = quillora::make_builder();
    builder.setup([&](qf::App& app) {
        app.exit(5);  // queued first: the worker's task is queued behind it and dropped
        app.workers().spawn([&] {
            try {
                app.loop().post_and_wait([] { return 0; });
                outcome.set_value("ran");
            } catch (const qf::MainLoopStopped&) {
                outcome.set_value("stopped");
            }
        });
        return qf::Status{};
    });
    Harness h(std::move(builder));
    EXPECT_EQ(h.app->run(), 5);
    h.app.reset();  // joins the workers
    EXPECT_EQ(outcome.get_future().get(), "stopped");
}

TEST(Windows, OperationsFromWorkersRunOnTheLoopAndReportErrors) {
    std::promise<std::vector<std::string>> results;
    auto builder = quillora::make_builder();
    std::thread::id main_id;
    builder.setup([&](qf::App& app) {
        main_id = std::this_thread::get_id();
        // Each window call waits for its result, so the entries of r follow the order of the
        // calls: hidden, shown, visible, then the refused hide.
        app.workers().spawn([&] {
            std::vector<std::string> r;
            auto overlay = app.get_window("overlay");
            auto before = overlay->is_visible();
            r.push_back(before.ok() && !before.value() ? "hidden" : "?");
            r.push_back(overlay->show().ok() ? "shown" : "show failed");
            auto after = overlay->is_visible();
            r.push_back(after.ok() && after.value() ? "visible" : "?");
            auto main = app.get_window("main");
            auto hide = main->hide();
            r.push_back(hide.ok() ? "hidden" : hide.message());
            // An unknown label gives a result that tests as false, not an error status.
            r.push_back(app.get_window("nope") ? "found" : "missing");
            results.set_value(r);
            app.exit(0);
        });
        return qf::Status{};
    });
    Harness h(std::move(builder));
    // The key is the operation as it is logged, and the value comes back as the status message.
    // The worker starts in setup, so setting this before run() is early enough.
    h.state->fail["hide main"] = "the window manager refused";
    EXPECT_EQ(h.app->run(), 0);
    EXPECT_EQ(results.get_future().get(),
              (std::vector<std::string>{"hidden", "shown", "visible", "the window manager refused", "missing"}));
    // Although a worker made the calls, the backend has to see the main thread's id for every
    // operation.
    for (auto id : h.state->op_threads) EXPECT_EQ(id, main_id);
}

TEST(Windows, ClosingOverlayHidesAndMainHidesOnlyWhileTheTrayIsShown) {
    std::vector<bool> destroyed_by_close;
    auto builder = quillora::make_builder();  // installs quillora::on_close_requested
    std::shared_ptr<FakeState> state;
    builder.setup([&](qf::App& app) {
        auto* host = state->host;
        // The result says whether the toolkit may destroy the window. The handler answers false in
        // all three cases and does the hiding or ending itself.
        destroyed_by_close.push_back(host->on_close_requested("overlay"));
        app.set_tray_shown(true);
        destroyed_by_close.push_back(host->on_close_requested("main"));
        app.set_tray_shown(false);
        destroyed_by_close.push_back(host->on_close_requested("main"));  // ends the application
        return qf::Status{};
    });
    Harness h(std::move(builder));
    // Setup captured this pointer by reference while it was still empty; it has to be filled
    // before run() calls setup.
    state = h.state;
    EXPECT_EQ(h.app->run(), 0);
    EXPECT_EQ(destroyed_by_close, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(h.count("hide overlay"), 1);
    // The count of one shows that the second close of main, with the tray gone, did not hide it
    // again. The destroy entries below come from the application ending.
    EXPECT_EQ(h.count("hide main"), 1);
    EXPECT_EQ(h.count("destroy main"), 1);
    EXPECT_EQ(h.count("destroy overlay"), 1);
}

TEST(Windows, WithoutACloseHandlerTheLastWindowGoneEndsTheApp) {
    // A plain Builder has no close handler, so a close request is answered with true and the test
    // destroys the windows itself.
    qf::Builder builder;
    std::shared_ptr<FakeState> state;
    std::vector<std::string> left;
    builder.setup([&](qf::App& app) {
        EXPECT_TRUE(state->host->on_close_requested("main"));
        app.backend().destroy_window("main");  // what the toolkit does after a close it may do
        // Read between the two destroys: one window is left, so the app must not have ended yet.
        left = app.window_labels();
        app.backend().destroy_window("overlay");
        return qf::Status{};
    });
    Harness h(std::move(builder));
    state = h.state;
    EXPECT_EQ(h.app->run(), 0);
    EXPECT_EQ(left, std::vector<std::string>{"overlay"});
    EXPECT_EQ(h.count("quit"), 1);
}

TEST(Windows, ExitFromAWorkerDestroysTheViewsAndReturnsTheCode) {
    auto builder = quillora::make_builder();
    builder.setup([](qf::App& app) {
        app.workers().spawn([&app] { app.exit(7); });
        return qf::Status{};
    });
    Harness h(std::move(builder));
    EXPECT_EQ(h.app->run(), 7);
    auto ops = h.state->ops_snapshot();
    // Creating the windows is logged as well, so just the last three entries are compared: both
    // views go before the quit.
    EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()),
              (std::vector<std::string>{"destroy main", "destroy overlay", "quit"}));
}

}  // namespace

namespace {

TEST(CrashReloadPolicy, AFewReloadsAMinuteThenTheCrashPage) {
    using namespace std::chrono_literals;
    qf::CrashReloadPolicy policy;
    // The policy takes the time as an argument, so a minute passes without sleeping. The 1000 s
    // keep the first crash away from the clock's zero point.
    const auto t0 = qf::CrashReloadPolicy::Clock::time_point{} + 1000s;
    struct Row {
        std::chrono::seconds at;
        bool reload;
    };
    const Row rows[] = {
        {0s, true}, {1s, true}, {2s, true},
        {3s, false}, {59s, false},  // the fourth within a minute: no reload loop
        {60s, true},                // the first reload is a minute old
        {61s, true}, {62s, true},   // so are the second and the third
        {63s, false},
        {300s, true},
    };
    // Refused crashes do not use up the allowance. At 60 s the reloads at 1 s and 2 s still count
    // and the one at 0 s has expired, so there is room for one more; had the refusals at 3 s and
    // 59 s counted, it would be refused. At 63 s the reloads at 60, 61 and 62 s fill the minute
    // again.
    for (const auto& r : rows) EXPECT_EQ(policy.reload_after_crash(t0 + r.at), r.reload) << r.at.count() << " s";
}

}  // namespace

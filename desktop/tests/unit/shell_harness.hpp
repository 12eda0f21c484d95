#pragma once
// Runs the real start-up (windows, then setup_app) over the fake backend and hands the test the
// running application, either on the main thread or on a thread of its own.

#include "framework/app.hpp"
#include "src/context.hpp"
#include "src/run.hpp"
#include "src/setup.hpp"
#include "tests/fake_backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

namespace shell_test {

inline constexpr int kBodyDone = 7;  // the exit code a test body ends with when nothing else ended it

struct Harness {
    std::shared_ptr<qf::test::FakeState> state = std::make_shared<qf::test::FakeState>();
    std::ostringstream errors;
    qf::GeneratedContext context = quillora::generate_context();
    bool with_setup = true;
    quillora::UpdaterTestHooks updater_hooks;

    // body runs on the main thread after setup_app; the application then ends with kBodyDone.
    int on_main(const std::function<void(qf::App&)>& body) { return run(body, false); }
    // body runs on a thread of its own, so it may wait for command answers.
    int off_main(const std::function<void(qf::App&)>& body) { return run(body, true); }

    std::vector<std::string> ops() { return state->ops_snapshot(); }
    std::vector<std::string> evals() { return state->evals_snapshot(); }
    // The operations after the last one equal to marker (start-up noise left out).
    std::vector<std::string> ops_after(const std::string& marker) {
        auto all = ops();
        auto it = std::find(all.rbegin(), all.rend(), marker);
        return it == all.rend() ? all : std::vector<std::string>(it.base(), all.end());
    }
    void mark() {
        std::lock_guard lock(state->mutex);
        state->ops.push_back("--");
    }
    // What the body caused: the operations since the mark, without the exit's own window
    // destruction and quit at the end.
    std::vector<std::string> since_mark() {
        auto ops = ops_after("--");
        if (!ops.empty() && ops.back() == "quit") ops.pop_back();
        while (!ops.empty() && ops.back().rfind("destroy ", 0) == 0) ops.pop_back();
        return ops;
    }

private:
    int run(const std::function<void(qf::App&)>& body, bool own_thread) {
        state->terminate_when_idle = false;
        auto builder = quillora::make_builder(updater_hooks);
        qf::AppOptions options;
        options.errors = &errors;
        builder.options(options);
        std::thread worker;
        builder.setup([&](qf::App& app) -> qf::Status {
            if (with_setup)
                if (auto st = quillora::setup_app(app); !st.ok()) return st;
            mark();
            if (own_thread) {
                worker = std::thread([&app, &body] {
                    body(app);
                    app.exit(kBodyDone);
                });
            } else {
                body(app);
                app.exit(kBodyDone);
            }
            return {};
        });
        auto built = builder.build(context, std::make_unique<qf::test::FakeBackend>(state));
        EXPECT_TRUE(built.ok()) << built.message();
        if (!built.ok()) return -1;
        int code = built.value()->run();
        if (worker.joinable()) worker.join();
        built.value().reset();
        return code;
    }
};

}  // namespace shell_test

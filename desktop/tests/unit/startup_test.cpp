// Start-up from run_with: the context thread, its failures and the build failure.

#include "src/context_thread.hpp"
#include "src/run.hpp"
#include "tests/fake_backend.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace {

// It has the signature of pthread_create and, like it, returns the error number instead of setting
// errno. EAGAIN is what becomes "Resource temporarily unavailable" in the expected message.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// A global, because spy_thread has a fixed signature and no parameter of its own through which to
// hand the size back.
std::size_t g_stack_seen = 0;
// It passes everything on to pthread_create, so the run goes on with a real thread after the
// attribute has been read.
int spy_thread(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
    pthread_attr_getstacksize(attr, &g_stack_seen);
    return pthread_create(t, attr, fn, arg);
}

struct Started {
    int code;
    std::string errors;
    std::shared_ptr<qf::test::FakeState> state;
};

// The caller's seams are kept except errors and make_backend, which are replaced here. prepare
// runs before run_with, so failures are in place by the first backend call. The state is shared
// with the backend and can still be read once the run is over.
Started start(quillora::RunSeams seams, std::function<void(qf::test::FakeState&)> prepare = {}) {
    auto state = std::make_shared<qf::test::FakeState>();
    if (prepare) prepare(*state);
    std::ostringstream err;
    seams.errors = &err;
    seams.make_backend = [state] { return std::make_unique<qf::test::FakeBackend>(state); };
    int code = quillora::run_with(seams);
    return {code, err.str(), state};
}

TEST(Startup, NormalRunCreatesMainThenOverlayAndEndsWithZero) {
    quillora::RunSeams seams;
    seams.spawn_thread = &spy_thread;
    auto r = start(seams);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.errors, "");
    // 8 * 1024 * 1024 bytes, the 8MiB that the thread failure message names.
    EXPECT_EQ(g_stack_seen, 8388608u);
    auto ops = r.state->ops_snapshot();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0], "init com.korvane.quillora");
    EXPECT_EQ(ops[1], "create main quillora://localhost/index.html");
    EXPECT_EQ(ops[2], "create overlay quillora://localhost/index.html#/overlay/0");
    // exit destroys the views (so storage is written) before the loop stops
    EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()),
              (std::vector<std::string>{"destroy main", "destroy overlay", "quit"}));
}

TEST(Startup, ContextIsBuiltOnItsOwnNamedThread) {
    quillora::RunSeams seams;
    std::string name;
    bool on_main = true;
    auto main_id = std::this_thread::get_id();
    seams.make_context = [&] {
        // Linux limits a thread name to 15 characters and a terminating zero, so 32 bytes are
        // enough; "quillora-ctx" has 12.
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        // The lambda writes to locals of the test from the context thread; they are read after
        // start() has returned.
        on_main = std::this_thread::get_id() == main_id;
        return quillora::generate_context();
    };
    auto r = start(seams);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(name, "quillora-ctx");
    EXPECT_FALSE(on_main);
}

TEST(Startup, FailuresExitWith101AndTheirMessage) {
    struct Case {
        const char* name;
        quillora::RunSeams seams;
        std::function<void(qf::test::FakeState&)> prepare;
        std::string message;
    };
    std::vector<Case> cases;
    {
        Case c{"thread", {}, {}, "unable to create thread with 8MiB stack: Resource temporarily unavailable\n"};
        c.seams.spawn_thread = &refuse_thread;
        cases.push_back(std::move(c));
    }
    {
        Case c{"context", {}, {}, "the generated context failed during its creation: asset index damaged\n"};
        // The return type is spelled out because a body that only throws would be deduced as void.
        // The exception starts on the context thread, where leaving the thread function would
        // terminate the process, so its text has to be carried over to the caller.
        c.seams.make_context = []() -> qf::GeneratedContext { throw std::runtime_error("asset index damaged"); };
        cases.push_back(std::move(c));
    }
    {
        Case c{"build", {}, [](qf::test::FakeState& s) { s.fail["init"] = "cannot open the X11 display \"\""; },
               "error while building the application: cannot open the X11 display \"\"\n"};
        cases.push_back(std::move(c));
    }
    {
        // The failure hits the second window, so main already exists when start-up gives up.
        Case c{"window", {}, [](qf::test::FakeState& s) { s.fail["create overlay"] = "out of memory"; },
               "error while creating the window overlay: out of memory\n"};
        cases.push_back(std::move(c));
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = start(c.seams, c.prepare);
        EXPECT_EQ(r.code, 101);
        EXPECT_EQ(r.errors, c.message);
    }
}

TEST(Startup, SetupHookFailureEndsStartupAfterTheWindowsExist) {
    auto state = std::make_shared<qf::test::FakeState>();
    std::ostringstream err;
    qf::AppOptions options;
    options.errors = &err;
    auto builder = quillora::make_builder();
    // This test uses the builder directly, not run_with, so that it can put its own failing hook
    // in place. The build still succeeds; the hook's error comes out of run() as 101, after both
    // windows were created.
    builder.options(options).setup([](qf::App&) { return qf::Status::error("default icon missing"); });
    auto app = builder.build(quillora::generate_context(), std::make_unique<qf::test::FakeBackend>(state));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value()->run(), 101);
    EXPECT_EQ(err.str(), "error while running the setup hook: default icon missing\n");
    auto ops = state->ops_snapshot();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "create overlay quillora://localhost/index.html#/overlay/0"),
              ops.end());
}

}  // namespace

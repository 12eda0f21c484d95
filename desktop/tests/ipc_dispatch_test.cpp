// Bridge calls through the application's dispatcher into the core modules and the plugins.

#include "framework/app.hpp"
#include "src/capability.hpp"
#include "src/context.hpp"
#include "src/run.hpp"
#include "tests/fake_backend.hpp"
#include "tests/ipc_security.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using ipc_test::hostile;
namespace fs = std::filesystem;

// The default page of a Call, so a row in a table names a page only when it claims to come from
// somewhere else. Rows with another origin, such as about:blank, are expected to get no answer.
const char* kPage = "quillora://localhost/index.html#/workspace";

// One bridge call as a table row. The rows fill the members by position (window, command, args,
// secret, page, payload, args_text), so a new member belongs at the end, with a default, or
// existing rows shift their meaning.
struct Call {
    std::string window;
    std::string command;
    json args = json::object();
    // run() replaces "OWN" with the secret found in the calling window's script and "OTHER" with
    // that of the other window. Anything else, including the empty string, is sent unchanged as
    // the key.
    std::string secret = "OWN";  // "OWN", "OTHER" or a literal
    std::string page = kPage;
    // Raw bytes passed beside the JSON text, as write_file takes them. Without a value the command
    // answers that the bytes to write are missing.
    std::optional<std::string> payload;
    std::string args_text;  // sent as written instead of args, when set
};

// {"a":[[[...]]]} nested depth levels deep, as text: building it as JSON would recurse.
std::string nested_args(std::size_t depth) {
    // A depth of 2 gives {"roomId":[[1]]}; the enclosing object is one more level on top of depth.
    return "{\"roomId\":" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}";
}

// The outcome of one call. A refused call has answered set and ok clear, while a call whose
// callback never ran keeps the defaults; the memberwise comparison therefore tells an error from
// silence.
struct Answer {
    bool answered = false;
    bool ok = false;
    json value;
    bool operator==(const Answer&) const = default;
};

// Lets GoogleTest print an Answer readably in failure messages; it has to stay in the namespace of
// Answer to be found.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.answered ? (a.ok ? "ok " : "error ") + a.value.dump() : std::string("no answer"));
}

// ok(nullptr) is the answer of a command that succeeds without a result, since the value becomes
// JSON null. err() stores the message as a JSON string, the form in which a refusal arrives.
Answer ok(json v) { return {true, true, std::move(v)}; }
Answer err(const std::string& e) { return {true, false, e}; }
// Equal to a slot in run()'s result that no callback has filled.
const Answer none{};

// Takes the key out of a window's bridge script as the page itself would hold it. A script without
// a match gives an empty string; if that happened to both windows, the comparison of the two
// secrets in run() would fail.
std::string secret_in(const std::string& script) {
    std::smatch m;
    static const std::regex re("var key = \"([0-9a-f]+)\"");
    return std::regex_search(script, m, re) ? std::string(m[1]) : std::string();
}

// Runs the calls in a started application (real plugins, fake backend) and collects the answers.
// silent: how many of the calls are expected to get no answer at all.
std::vector<Answer> run(const std::vector<Call>& calls, std::shared_ptr<qf::test::FakeState> state = nullptr,
                        int silent = 0) {
    // A caller passes its own state when it wants to look at the recorded operations or scripts
    // after the run, or to prepare dialog results before it.
    if (!state) state = std::make_shared<qf::test::FakeState>();
    // The run is to end at the waiter's exit call, once the answers are in, and not at a moment
    // when the loop has nothing to do.
    state->terminate_when_idle = false;
    auto builder = quillora::make_builder();
    // Sized in advance, so each callback writes to its own slot by reference. The vector must not
    // grow while calls are under way, because that would move the slots.
    std::vector<Answer> answers(calls.size());
    // Shared with the callbacks and the waiter thread, and atomic because the waiter reads it
    // while answers are being counted off.
    auto pending = std::make_shared<std::atomic<int>>(0);
    std::thread waiter;
    builder.setup([&](qf::App& app) {
        std::map<std::string, std::string> secrets;
        // The first script of each window carries its key; at(0) throws when a window has no
        // script at all.
        for (const char* w : {"main", "overlay"}) secrets[w] = secret_in(state->scripts[w].at(0));
        // With equal secrets the "OTHER" rows would be ordinary valid calls and prove nothing
        // about the separation of the windows.
        EXPECT_NE(secrets["main"], secrets["overlay"]);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto& c = calls[i];
            std::string secret = c.secret == "OWN"     ? secrets[c.window]
                                 : c.secret == "OTHER" ? secrets[c.window == "main" ? "overlay" : "main"]
                                                       : c.secret;
            json header{{"cmd", c.command}, {"args", c.args}, {"key", secret}};
            std::string text = header.dump();
            // The raw args text is spliced in just behind the opening brace, giving
            // {"args":{"roomId":[[1]]},"cmd":...,"key":...} for a depth of 2. The deep nesting
            // thus stays text on this side and only the dispatcher has to deal with it.
            if (!c.args_text.empty())
                text = json{{"cmd", c.command}, {"key", secret}}.dump().insert(1, "\"args\":" + c.args_text + ",");
            // Counted before the dispatch, so an answer delivered before dispatch_message returns
            // cannot bring the counter below zero.
            ++*pending;
            // The index is captured by value, so answers may come back in any order and still land
            // in the row of their call. The reply text must be valid JSON, or parse throws.
            app.dispatch_message(c.window, text, c.page, c.payload,
                                 [&answers, i, pending](bool is_ok, const std::string& text) {
                                     answers[i] = {true, is_ok, json::parse(text)};
                                     --*pending;
                                 });
        }
        // Calls that get no answer never come back: wait for the others, then a little longer.
        waiter = std::thread([&app, pending, silent] {
            // Polls for at most 500 times 10 ms, about five seconds, so a call that unexpectedly
            // gets no answer fails the comparison instead of hanging the test.
            for (int i = 0; i < 500 && *pending > silent; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Without this pause, a call wrongly answered late would go unnoticed, since the count
            // may already have reached silent.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            app.exit(0);
        });
        return qf::Status{};
    });
    auto ctx = quillora::generate_context();
    auto app = builder.build(std::move(ctx), std::make_unique<qf::test::FakeBackend>(state));
    EXPECT_TRUE(app.ok()) << app.message();
    if (!app.ok()) return answers;
    EXPECT_EQ(app.value()->run(), 0);
    // The waiter holds a reference to the application and must have ended before the application
    // is destroyed. It is not joinable if the setup function did not start it.
    if (waiter.joinable()) waiter.join();
    // Callbacks of unanswered calls may still be held by the application and refer to answers, so
    // it is destroyed before the vector is handed back.
    app.value().reset();
    return answers;
}

// Read on every call rather than cached, because main() points HOME to a temporary folder before
// the tests start. HOME must be set: building a string from a null pointer is undefined.
std::string home() { return std::getenv("HOME"); }
std::string docs() { return home() + "/Documents"; }

// Binary mode keeps bytes such as \r\n as written. A file that cannot be opened reads as an empty
// string, so only a comparison with non-empty content also proves that the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares the whole recorded line, arguments included, so "hide overlay" does not match an
// operation on another window.
bool has_op(const std::shared_ptr<qf::test::FakeState>& state, const std::string& op) {
    for (const auto& o : state->ops_snapshot())
        if (o == op) return true;
    return false;
}

// Three outcomes are told apart: a result, an error and silence. A wrong key or a foreign page
// gets silence, while a command that is unknown or not allowed gets an error. The nesting error
// likewise goes only to a caller with the right key: the same 100000 levels sent with the other
// window's key stay unanswered.
TEST(IpcDispatch, AppInfoAndTheCapabilityBoundaries) {
    const std::vector<Call> calls = {
        {"main", "plugin:app|version"},
        {"overlay", "plugin:app|name"},
        {"main", "plugin:app|identifier"},
        {"main", "plugin:tray|set_title", {{"title", "x"}}},
        {"main", "plugin:updater|install"},
        {"main", "frobnicate"},
        // hostile
        {"main", "plugin:fs|read_file", {{"path", "/etc/passwd"}}},
        {"main", "plugin:dialog|message", {{"message", "x"}}},
        {"main", "plugin:app|version", {}, "OTHER"},
        {"main", "plugin:app|version", {}, "0000"},
        {"main", "plugin:app|version", {}, ""},
        {"main", "plugin:fs|write_text_file", {{"path", docs() + "/evil.txt"}, {"contents", "x"}}, "OWN",
         "https://evil.example/index.html"},
        {"overlay", "spawn_overlay", {{"roomId", 1}}, "OWN", "http://127.0.0.1:8787/"},
        {"main", "plugin:app|version", {}, "OWN", "about:blank"},
        {"main", "spawn_overlay", {}, "OWN", kPage, std::nullopt, nested_args(100000)},
        {"main", "plugin:window|show", {}, "OWN", kPage, std::nullopt, nested_args(65)},
        {"main", "spawn_overlay", {}, "OTHER", kPage, std::nullopt, nested_args(100000)},
    };
    // Seven silent calls are the rows with index 8 to 13 and 16, so the waiter goes on once the
    // other ten of the 17 have answered. A new row without an answer must raise this number, or
    // the run waits out its full five seconds.
    auto a = run(calls, nullptr, 7);
    const std::vector<Answer> expect = {
        ok("0.42.4"), ok("Quillora"), ok("com.korvane.quillora"),
        err("not supported on this platform"), err("not supported on this platform"),
        err("command frobnicate not found"),
        err("plugin:fs|read_file not allowed"), err("plugin:dialog|message not allowed"),
        none, none, none, none, none, none,
        err("invalid args for command `spawn_overlay`: nested deeper than 64 levels"),
        err("invalid args for command `plugin:window|show`: nested deeper than 64 levels"),
        none,
    };
    // Calls and expectations are matched by index, so both tables must keep the same order and
    // length.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(a[i], expect[i]) << calls[i].window << " " << calls[i].command;
        // Rows 0 to 5 are ordinary calls; from index 6 on, each row is reported together with
        // whether it got through.
        if (i >= 6) hostile(a[i].answered && a[i].ok);
    }
    // Silence alone does not show that the write was not carried out, so the disk is checked as
    // well.
    EXPECT_FALSE(fs::exists(docs() + "/evil.txt"));
}

// The order of the rows matters: inner_size expects the size set by the first row, and is_visible
// expects the hide just before it. Sizes go in as logical or physical pixels and come back as
// physical ones, so 320x240 at scale 2 is read as 640x480.
TEST(IpcDispatch, WindowOperationsReachTheBackend) {
    auto state = std::make_shared<qf::test::FakeState>();
    const std::vector<Call> calls = {
        {"main", "plugin:window|set_size", {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", 320}, {"height", 240}}}}},
        {"main", "plugin:window|set_always_on_top", {{"label", "main"}, {"value", true}}},
        {"main", "plugin:window|set_decorations", {{"label", "main"}, {"value", false}}},
        {"main", "plugin:window|set_resizable", {{"label", "main"}, {"value", false}}},
        {"main", "plugin:window|inner_size", {{"label", "main"}}},
        {"main", "plugin:window|outer_size", {{"label", "main"}}},
        {"main", "plugin:window|scale_factor", {{"label", "main"}}},
        {"overlay", "plugin:window|start_dragging", {{"label", "overlay"}}},
        {"overlay", "plugin:window|hide", {{"label", "overlay"}}},
        {"overlay", "plugin:window|is_visible", {{"label", "overlay"}}},
        {"main", "plugin:window|set_size", {{"label", "main"}, {"value", {{"type", "Physical"}, {"width", 2560}, {"height", 1600}}}}},
        {"main", "plugin:window|set_size", {{"label", "main"}, {"value", {{"width", 1}, {"height", 1}}}}},
        {"main", "plugin:window|set_always_on_top", {{"label", "main"}, {"value", "yes"}}},
        {"main", "plugin:window|show", {{"label", "nosuch"}}},
        {"main", "plugin:window|minimize", {{"label", "main"}}},
    };
    auto a = run(calls, state);
    EXPECT_EQ(a[0], ok(nullptr));
    EXPECT_EQ(a[4], ok(json{{"width", 640}, {"height", 480}}));  // the fake's scale is 2
    // The outer size exceeds the inner one by 20 in width and 60 in height, so mixing up the two
    // queries would show.
    EXPECT_EQ(a[5], ok(json{{"width", 660}, {"height", 540}}));
    EXPECT_EQ(a[6], ok(2.0));
    EXPECT_EQ(a[7], ok(nullptr));
    EXPECT_EQ(a[8], ok(nullptr));
    EXPECT_EQ(a[9], ok(false));
    EXPECT_EQ(a[10], ok(nullptr));
    // A size without a type is refused and not taken as either unit, since the two differ by the
    // scale factor.
    EXPECT_EQ(a[11], err("invalid args `value` for command `set_size`: type must be \"Logical\" or \"Physical\""));
    EXPECT_EQ(a[12], err("invalid args `value` for command `set_always_on_top`: expected a boolean"));
    EXPECT_EQ(a[13], err("window not found: nosuch"));
    EXPECT_EQ(a[14], err("not supported on this platform"));
    // The backend records sizes in logical pixels: the physical 2560x1600 arrives as 1280x800 at
    // scale 2. Booleans are recorded as 1 and 0.
    for (const char* op : {"set_size main 320x240", "set_always_on_top main 1", "set_decorations main 0",
                           "set_resizable main 0", "start_dragging overlay", "hide overlay", "set_size main 1280x800"})
        EXPECT_TRUE(has_op(state, op)) << op;
}

// Works in three separate applications: writes without any pick, the dialog alone, and then a pick
// followed by writes. The picked path lies outside the user folders, so only the pick can make it
// writable.
TEST(IpcDispatch, FileWritesStayInTheScopeAndThePickedFileJoinsIt) {
    const std::string picked = home() + "/elsewhere/导出.png";
    fs::create_directories(home() + "/elsewhere");
    auto state = std::make_shared<qf::test::FakeState>();
    // The fake dialog answers with this path. The first run opens no dialog, so the path must
    // still be refused there.
    state->dialog_paths = {picked};
    // The explicit length of 10 keeps the NUL and the byte behind it; without it the string would
    // end after eight bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    const std::vector<Call> first = {
        {"main", "plugin:fs|write_text_file", {{"path", docs() + "/a.txt"}, {"contents", "第一章"}}},
        {"overlay", "plugin:fs|write_file", {{"path", docs() + "/sub/b.png"}}, "OWN", kPage, png},
        {"main", "plugin:fs|write_file", {{"path", docs() + "/no-bytes.png"}}},
        // hostile
        {"main", "plugin:fs|write_text_file", {{"path", picked}, {"contents", "before the dialog"}}},
        {"main", "plugin:fs|write_text_file", {{"path", docs() + "/../.bashrc"}, {"contents", "x"}}},
        {"main", "plugin:fs|write_text_file", {{"path", home() + "/DocumentsX/a.txt"}, {"contents", "x"}}},
        {"main", "plugin:fs|write_text_file", {{"path", "/tmp/quillora-unpicked.txt"}, {"contents", "x"}}},
    };
    fs::create_directories(docs() + "/sub");
    // The look-alike folder really exists, so the refusal comes from the scope and not from an
    // absent parent folder.
    fs::create_directories(home() + "/DocumentsX");
    auto a = run(first, state);
    EXPECT_EQ(a[0], ok(nullptr));
    EXPECT_EQ(a[1], ok(nullptr));
    EXPECT_EQ(a[2], err("invalid args `data` for command `write_file`: the bytes to write are missing"));
    EXPECT_EQ(slurp(docs() + "/a.txt"), "第一章");
    EXPECT_EQ(slurp(docs() + "/sub/b.png"), png);
    for (std::size_t i = 3; i < first.size(); ++i) {
        hostile(a[i].ok);
        EXPECT_FALSE(a[i].ok) << a[i];
        // rfind with start position 0 tests for a prefix, which keeps the check independent of how
        // the path is quoted.
        EXPECT_EQ(a[i].value.get<std::string>().rfind("forbidden path: ", 0), 0u) << a[i];
    }
    EXPECT_FALSE(fs::exists(picked));
    EXPECT_FALSE(fs::exists("/tmp/quillora-unpicked.txt"));

    // The dialog's pick, then the write to it; a neighbour of the picked file stays refused.
    const std::vector<Call> second = {
        {"main", "plugin:dialog|save", {{"options", {{"title", "保存卡片"}, {"defaultPath", "导出.png"},
                                                     {"filters", {{{"name", "PNG"}, {"extensions", {"png"}}}}}}}}},
        {"main", "plugin:dialog|save", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"../x"}}}}}}}}},
    };
    a = run(second, state);
    EXPECT_EQ(a[0], ok(picked));
    EXPECT_FALSE(a[1].ok);
    EXPECT_TRUE(has_op(state, "file_dialog main save 导出.png"));
    // The scope lives with the plugin, so pick and write share one run.
    const std::vector<Call> third = {
        {"main", "plugin:dialog|save", {{"options", json::object()}}},
        {"main", "plugin:fs|write_file", {{"path", picked}}, "OWN", kPage, png},
        {"main", "plugin:fs|write_file", {{"path", home() + "/elsewhere/neighbour.png"}}, "OWN", kPage, png},
    };
    // Sequential calls: the write must see the pick, so they run one after another.
    auto state3 = std::make_shared<qf::test::FakeState>();
    state3->dialog_paths = {picked};
    std::vector<Answer> b;
    {
        // run() sends its calls without waiting for one another, so this application is set up by
        // hand to chain them.
        state3->terminate_when_idle = false;
        auto builder = quillora::make_builder();
        std::map<std::string, Answer> got;
        builder.setup([&](qf::App& app) {
            auto secret = secret_in(state3->scripts["main"].at(0));
            // The key is copied into send, and the callbacks below copy send itself, because both
            // are locals of the setup function and may be gone when an answer arrives.
            auto send = [&app, secret](const Call& c, std::function<void(bool, const std::string&)> done) {
                json header{{"cmd", c.command}, {"args", c.args}, {"key", secret}};
                app.dispatch_message(c.window, header.dump(), c.page, c.payload, std::move(done));
            };
            // Each call is sent from the answer to the one before, which guarantees that the scope
            // already contains the picked file when the write is checked. The last answer ends the
            // run.
            send(third[0], [&, send](bool o1, const std::string& t1) {
                b.push_back({true, o1, json::parse(t1)});
                send(third[1], [&, send](bool o2, const std::string& t2) {
                    b.push_back({true, o2, json::parse(t2)});
                    send(third[2], [&](bool o3, const std::string& t3) {
                        b.push_back({true, o3, json::parse(t3)});
                        app.exit(0);
                    });
                });
            });
            return qf::Status{};
        });
        auto app = builder.build(quillora::generate_context(), std::make_unique<qf::test::FakeBackend>(state3));
        ASSERT_TRUE(app.ok());
        EXPECT_EQ(app.value()->run(), 0);
    }
    // Stops the test before the indexing below if the chain broke off early.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], ok(picked));
    EXPECT_EQ(b[1], ok(nullptr));
    EXPECT_EQ(slurp(picked), png);
    // Picking a file admits that one file and not its folder, so a neighbour is refused although
    // the folder exists.
    hostile(b[2].ok);
    EXPECT_FALSE(b[2].ok);
}

TEST(IpcDispatch, AddressesGoToTheDefaultHandlerOnlyWhenAllowed) {
    auto state = std::make_shared<qf::test::FakeState>();
    const std::vector<Call> calls = {
        {"main", "plugin:opener|open_url", {{"url", "HTTPS://example.com/a"}}},
        {"main", "plugin:opener|open_url", {{"url", "mailto:a@example.com"}}},
        {"main", "plugin:shell|open", {{"path", "https://example.com/b"}}},
        // hostile
        {"main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}},
        {"main", "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}},
        {"main", "plugin:opener|open_url", {{"url", "https://example.com/\nx"}}},
        {"main", "plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "/bin/sh"}}},
        {"main", "plugin:shell|open", {{"path", "https://a"}}},
        {"main", "plugin:shell|open", {{"path", "file:///etc/passwd"}}},
        {"main", "plugin:shell|open", {{"path", "https://example.com/"}, {"with", "xterm"}}},
    };
    auto a = run(calls, state);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a[i], ok(nullptr)) << calls[i].args;
    for (std::size_t i = 3; i < calls.size(); ++i) {
        hostile(a[i].ok);
        EXPECT_TRUE(a[i].answered && !a[i].ok) << calls[i].args << " " << a[i];
    }
    std::vector<std::string> opened;
    // Keeps the operations starting with "open_uri " and cuts off those nine characters to leave
    // the address.
    for (const auto& o : state->ops_snapshot())
        if (o.rfind("open_uri ", 0) == 0) opened.push_back(o.substr(9));
    // Sorted so the test does not depend on the order in which addresses were opened. Comparing
    // the whole list also catches a refused address that was opened anyway; the scheme HTTPS has
    // become lower case.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "https://example.com/b", "mailto:a@example.com"}));
}

// Stands for the toolkit objects a backend's reply holds: records the thread each instance is
// destroyed on.
struct ReleaseProbe {
    // Kept apart from the probes and shared by them, so it survives them all; the mutex is needed
    // because probes may be destroyed on different threads.
    struct Log {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<Log> log;
    explicit ReleaseProbe(std::shared_ptr<Log> l) : log(std::move(l)) {}
    ReleaseProbe(const ReleaseProbe&) = default;
    // Empties the source, so a moved-from shell is not recorded as a release. Without this
    // constructor, the declared copy constructor would turn moves into copies, and each leftover
    // would count.
    ReleaseProbe(ReleaseProbe&& other) noexcept : log(std::move(other.log)) {}
    ~ReleaseProbe() {
        if (!log) return;
        std::lock_guard lock(log->mutex);
        log->threads.push_back(std::this_thread::get_id());
    }
};

// Every reply callback carries a probe, and the destructor of the probe notes the thread on which
// the callback was let go. The calls mix successful and refused ones from several plugins and the
// core commands.
TEST(IpcDispatch, RepliesAreReleasedOnTheMainThreadAlsoWhenAWorkerAnswers) {
    auto state = std::make_shared<qf::test::FakeState>();
    state->terminate_when_idle = false;
    auto log = std::make_shared<ReleaseProbe::Log>();
    const std::vector<Call> calls = {
        {"main", "plugin:fs|write_text_file", {{"path", docs() + "/released.txt"}, {"contents", "x"}}},
        {"main", "plugin:fs|write_text_file", {{"path", "/etc/quillora-refused"}, {"contents", "x"}}},
        {"main", "spawn_overlay", {{"roomId", 3}}},
        {"main", "toggle_main_window"},
        {"main", "close_overlay"},
        {"main", "plugin:window|is_visible", {{"label", "main"}}},
        {"main", "plugin:opener|open_url", {{"url", "https://example.com/"}}},
    };
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto builder = quillora::make_builder();
    std::thread waiter;
    builder.setup([&](qf::App& app) {
        // One key is enough here because every row is sent from the main window.
        const auto secret = secret_in(state->scripts["main"].at(0));
        for (const auto& c : calls) {
            json header{{"cmd", c.command}, {"args", c.args}, {"key", secret}};
            app.dispatch_message(c.window, header.dump(), c.page, c.payload,
                                 [probe = ReleaseProbe(log), answered](bool, const std::string&) { ++*answered; });
        }
        waiter = std::thread([&app, answered, n = int(calls.size())] {
            for (int i = 0; i < 500 && *answered < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.exit(0);
        });
        return qf::Status{};
    });
    auto app = builder.build(quillora::generate_context(), std::make_unique<qf::test::FakeBackend>(state));
    ASSERT_TRUE(app.ok()) << app.message();
    EXPECT_EQ(app.value()->run(), 0);
    waiter.join();
    // Destroyed before the log is read, so releases during its shutdown are checked too.
    app.value().reset();
    EXPECT_EQ(answered->load(), int(calls.size()));
    std::lock_guard lock(log->mutex);
    // A reply whose last holder went away only after the loop stopped is let go of unreleased.
    EXPECT_FALSE(log->threads.empty());
    // The number of entries is not compared with the number of calls, since copies of a callback
    // add entries of their own; what counts is the thread of each one.
    for (const auto& id : log->threads) EXPECT_EQ(id, state->main_thread);
}

// An empty call list still starts the application: nothing is pending, so the waiter exits after
// its 50 ms pause and the scripts stay in the state for inspection.
TEST(IpcDispatch, BridgeScriptIsOursAndLinksFollowIt) {
    auto state = std::make_shared<qf::test::FakeState>();
    run({}, state);
    const auto& scripts = state->scripts["main"];
    ASSERT_GE(scripts.size(), 2u);
    // The bridge must be the first script, which is also where secret_in() looks for the key.
    EXPECT_NE(scripts[0].find("Object.defineProperty(window, '__quilloraBridge'"), std::string::npos);
    EXPECT_NE(scripts[0].find("label: \"main\""), std::string::npos);
    bool links = false;
    // The link handling may sit in any of the window's scripts, so all of them are searched.
    for (const auto& s : scripts) links = links || s.find("plugin:opener|open_url") != std::string::npos;
    EXPECT_TRUE(links);
}

}  // namespace

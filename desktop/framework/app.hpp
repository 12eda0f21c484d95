#pragma once
// The application: windows by label, the main loop, workers for command bodies, the IPC entry
// and the start-up sequence (windows, then the setup hook).

#include "framework/backend.hpp"
#include "framework/capability.hpp"
#include "framework/context.hpp"
#include "framework/ipc.hpp"
#include "framework/main_loop.hpp"
#include "framework/plugin.hpp"
#include "framework/status.hpp"
#include "framework/worker_pool.hpp"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

class App;

// A handle on a window by label, usable from any thread: off the main thread each operation
// is carried out by the main loop and its outcome waited for; eval never waits.
class Window {
public:
    Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
    const std::string& label() const { return label_; }

    Status show() const;
    Status hide() const;
    Status unminimize() const;
    Status set_focus() const;
    Result<bool> is_visible() const;
    Status eval(std::string script) const;
    // Like eval, but a page still loading gets the script once it has loaded.
    Status eval_when_loaded(std::string script) const;
    void eval_with_result(std::string script, EvalCallback done) const;

private:
    template <typename F>
    auto on_main(F&& op) const;
    App* app_;
    std::string label_;
};

enum class CloseAction { Close, Keep };

// The application's own commands: true when it took the call (and will answer it).
using InvokeHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<Status(App&)>;
using CloseHandler = std::function<CloseAction(App&, const std::string& label)>;

// Something that lives beside the loop for as long as it runs, such as the control channel of
// the GUI tests (framework/automation.hpp, linked into test builds only).
class RunCompanion {
public:
    virtual ~RunCompanion() = default;
};
using RunCompanionFactory = std::function<std::unique_ptr<RunCompanion>(App&)>;

struct AppOptions {
    std::string scheme = "quillora";
    std::string host = "localhost";
    std::ostream* errors = nullptr;  // where start-up failures go; std::cerr when null
    unsigned worker_threads = 0;
    bool webdriver = false;  // started by a WebDriver server (--automation)
    RunCompanionFactory companion;   // none in the program authors run
};

class App final : private BackendHost {
public:
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the loop until exit(); creates the configured windows, then calls the setup hook.
    int run();
    // Any thread: destroys the windows, stops the loop; run() returns code.
    void exit(int code);
    // The same, with after_views_closed run on the main thread once the windows are gone (their
    // local storage written) and before the loop stops.
    void exit_then(int code, std::function<void()> after_views_closed);

    std::optional<Window> get_window(std::string_view label);
    std::vector<std::string> window_labels() const;

    MainLoop& loop() { return *loop_; }
    WorkerPool& workers() { return *workers_; }
    const GeneratedContext& context() const { return context_; }
    Backend& backend() { return *backend_; }
    // Where start-up messages go (AppOptions::errors, else std::cerr).
    std::ostream& error_stream() const { return errors(); }
    // Where the pages come from: the application scheme, or a development build's dev server.
    std::string origin() const { return page_origin(context_.config, options_); }
    static std::string page_origin(const Config& config, const AppOptions& options);
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

    // The tray owner reports whether its icon is shown; closing the main window consults it.
    void set_tray_shown(bool shown) { tray_shown_ = shown; }
    bool tray_shown() const { return tray_shown_; }

    // Feeds one bridge message into the IPC entry, as the backend does; reply is called on the
    // main thread, or never for a call that is not from one of our pages.
    void dispatch_message(const std::string& label, const std::string& header, const std::string& page_uri,
                          std::optional<std::string> payload, IpcReply reply);

private:
    friend class Builder;
    friend class Window;
    App(GeneratedContext context, std::unique_ptr<Backend> backend, AppOptions options);

    void on_ipc_message(const std::string& label, std::string header, std::string page_uri,
                        std::optional<std::string> payload, IpcReply reply) override;
    SchemeReply on_scheme_request(std::string_view uri) override;
    bool on_close_requested(const std::string& label) override;
    void on_window_destroyed(const std::string& label) override;
    void on_terminate_requested() override { exit(0); }

    void start();
    void exit_now(int code, const std::function<void()>& after_views_closed = {});
    void fail_startup(const std::string& message);
    std::vector<std::string> scripts_for(const std::string& label) const;
    Status check_plugin_command(const Invocation& inv, const GateDecision& decision) const;
    std::ostream& errors() const;

    GeneratedContext context_;
    std::unique_ptr<Backend> backend_;
    AppOptions options_;
    std::unique_ptr<MainLoop> loop_;
    std::unique_ptr<WorkerPool> workers_;
    std::vector<std::unique_ptr<Plugin>> core_modules_;  // app, window: tried before the plugins
    std::vector<std::unique_ptr<Plugin>> plugins_;
    InvokeHandler invoke_handler_;
    CommandCheck command_check_;
    SetupHook setup_;
    CloseHandler close_handler_;
    CallGate gate_;  // per-window secrets, our origin and the capability
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<RunCompanion> companion_;

    mutable std::mutex windows_mutex_;
    std::set<std::string, std::less<>> windows_;
    bool exiting_ = false;
    int exit_code_ = 0;
    std::atomic<bool> tray_shown_{false};
};

class Builder {
public:
    Builder();
    Builder& options(AppOptions options);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& command_check(CommandCheck check);  // default: the context's permission data
    Builder& setup(SetupHook hook);
    Builder& on_close_requested(CloseHandler handler);  // default: close, last one ends the app

    std::vector<std::string> plugin_names() const;
    bool has_invoke_handler() const { return bool(invoke_handler_); }
    bool has_setup() const { return bool(setup_); }

    // Initialises the backend and the plugins; errors come back as the result's message.
    Result<std::unique_ptr<App>> build(GeneratedContext context, std::unique_ptr<Backend> backend);

private:
    AppOptions options_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    InvokeHandler invoke_handler_;
    CommandCheck command_check_;
    SetupHook setup_;
    CloseHandler close_handler_;
};

}  // namespace qf

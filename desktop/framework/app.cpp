/*
 * Runs a desktop program whose windows are web pages, from assembly to exit. Builder::build moves
 * the hooks and plugins into an App and initialises the backend, then run() turns the loop, whose
 * first job creates the windows and calls the setup hook. A page's message enters through
 * dispatch_message, passes gate_, reaches the application's handler, a core module or a plugin,
 * and its answer is posted back to the main loop. windows_ is shared between threads under
 * windows_mutex_. An exit request, a failed start and the closing of the last window meet in
 * exit_now.
 */
#include "framework/app.hpp"

#include "framework/trace.hpp"

#include "framework/modules/core_modules.hpp"

#include <cctype>
#include <iostream>
#include <utility>

namespace qf {

namespace {

// Used for both the backend's channel and the page script's post function; the two must agree or
// page messages go nowhere.
constexpr const char* kBridgeChannel = "quillora";

// Works byte by byte. The cast matters because std::tolower is undefined for negative values,
// which UTF-8 bytes become where char is signed.
std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// --- Window -------------------------------------------------------------------------------

template <typename F>
auto Window::on_main(F&& op) const {
    using R = std::invoke_result_t<F&>;
    // The main thread runs the operation directly: waiting for a job on its own loop would block
    // the very thread that has to run it.
    if (app_->loop_->is_main_thread()) return op();
    try {
        return app_->loop_->post_and_wait(std::forward<F>(op));
    } catch (const MainLoopStopped&) {
        // Works for both return types in use, since Status and Result<bool> can each be made from
        // a Status.
        return R(Status::error("the application has ended"));
    }
}

// The Window method and the backend method share one name, so a new operation needs both. The
// label is looked up inside the job because the window may close while the job is queued.
#define QF_WINDOW_OP(name)                                                          \
    Status Window::name() const {                                                   \
        return on_main([app = app_, label = label_]() -> Status {                   \
            if (!app->get_window(label)) return Status::error("window not found: " + label); \
            return app->backend_->name(label);                                      \
        });                                                                         \
    }
QF_WINDOW_OP(show)
QF_WINDOW_OP(hide)
QF_WINDOW_OP(unminimize)
QF_WINDOW_OP(set_focus)
#undef QF_WINDOW_OP

Result<bool> Window::is_visible() const {
    return on_main([app = app_, label = label_]() -> Result<bool> {
        if (!app->get_window(label)) return Status::error("window not found: " + label);
        return app->backend_->is_visible(label);
    });
}

// Success means only that the label existed and the script was handed over. With no callback, a
// later failure, such as the window closing first, goes unreported.
Status Window::eval(std::string script) const {
    if (!app_->get_window(label_)) return Status::error("window not found: " + label_);
    eval_with_result(std::move(script), {});
    return {};
}

Status Window::eval_when_loaded(std::string script) const {
    if (!app_->get_window(label_)) return Status::error("window not found: " + label_);
    // Captures copies of the label and script, not this handle, which may be gone by the time the
    // job runs.
    auto run = [app = app_, label = label_, script = std::move(script)]() {
        if (app->get_window(label)) (void)app->backend_->eval_when_loaded(label, script);
    };
    if (app_->loop_->is_main_thread())
        run();
    else
        app_->loop_->post(std::move(run));
    return {};
}

// A missing window or a backend error reaches done from here, on the main thread; after a
// successful start, calling done is left to the backend. An empty done is allowed and drops the
// error.
void Window::eval_with_result(std::string script, EvalCallback done) const {
    auto run = [app = app_, label = label_, script = std::move(script), done]() {
        Status st = app->get_window(label) ? app->backend_->eval(label, script, done)
                                           : Status::error("window not found: " + label);
        if (!st.ok() && done) done(st);
    };
    if (app_->loop_->is_main_thread())
        run();
    else
        app_->loop_->post(std::move(run));
}

// --- App ----------------------------------------------------------------------------------

App::App(GeneratedContext context, std::unique_ptr<Backend> backend, AppOptions options)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      options_(std::move(options)),
      loop_(std::make_unique<MainLoop>(*backend_)),
      workers_(std::make_unique<WorkerPool>(options_.worker_threads)),
      gate_({origin()}, &context_.permissions) {
    // Configured windows that are not created at start-up get a secret too. gate_ already holds a
    // pointer into context_ and a copy of origin(), so context_ and options_ must stay declared
    // before it.
    for (const auto& config : context_.config.windows) gate_.set_secret(config.label, random_secret());
}

// The order matters: the companion goes first, while what it uses still exists, and the workers
// are joined while the loop object they may wait on is still there.
App::~App() {
    companion_.reset();
    // Skipped when exit_now has already told the plugins. After a failed build this also reaches
    // plugins whose initialize never ran, so on_exit must cope with that.
    if (!exiting_)
        for (const auto& plugin : plugins_) plugin->on_exit(*this);
    loop_->stop();
    workers_.reset();  // joins; their waits on the stopped loop fail instead of hanging
    // Responders that outlive the App test this token and then leave the App alone.
    alive_.reset();
}

std::string App::page_origin(const Config& config, const AppOptions& options) {
    if (!config.dev_url.empty()) return origin_of(config.dev_url);
    return options.scheme + "://" + options.host;
}

std::ostream& App::errors() const { return options_.errors ? *options_.errors : std::cerr; }

int App::run() {
    // Posted rather than called, so windows are created and the setup hook runs once the backend's
    // loop is turning.
    loop_->post([this] { start(); });
    if (options_.companion) companion_ = options_.companion(*this);
    backend_->run();
    // Released while the App is still whole; exit_code_ was set by exit_now before it told the
    // backend to quit.
    companion_.reset();
    return exit_code_;
}

void App::start() {
    for (const auto& config : context_.config.windows) {
        if (!config.create) continue;
        auto st = backend_->create_window(config, origin() + "/" + config.url, scripts_for(config.label));
        if (!st.ok()) {
            fail_startup("error while creating the window " + config.label + ": " + st.message());
            return;
        }
        // A label becomes visible to get_window only after its window exists. The lock is not held
        // across create_window, so a callback from the backend may take it.
        std::lock_guard lock(windows_mutex_);
        windows_.insert(config.label);
    }
    // Runs after the windows are registered, so the hook can find them with get_window. A
    // std::exception it throws is treated like a returned error.
    if (setup_) {
        Status st;
        try {
            st = setup_(*this);
        } catch (const std::exception& e) {
            st = Status::error(e.what());
        }
        if (!st.ok()) fail_startup("error while running the setup hook: " + st.message());
        trace("setup done");
    }
}

void App::fail_startup(const std::string& message) {
    errors() << message << std::endl;
    // Uses the ordinary exit path, so windows created so far are destroyed, plugins are told, and
    // run() returns 101.
    exit_now(101);
}

void App::exit(int code) {
    loop_->post([this, code] { exit_now(code); });
}

void App::exit_then(int code, std::function<void()> after_views_closed) {
    loop_->post([this, code, after = std::move(after_views_closed)] { exit_now(code, after); });
}

void App::exit_now(int code, const std::function<void()>& after_views_closed) {
    // Only the first exit counts: after exit(3), a later exit(0) leaves the code at 3, and a later
    // exit_then never runs its callback.
    if (exiting_) return;
    // Set before any window is destroyed, so that on_window_destroyed does not start a second exit
    // when the last one goes.
    exiting_ = true;
    exit_code_ = code;
    for (const auto& plugin : plugins_) plugin->on_exit(*this);
    // Destroying the views lets the web engine write out local storage.
    for (const auto& label : window_labels()) backend_->destroy_window(label);
    if (after_views_closed) after_views_closed();
    // Stopped before the backend quits, so threads waiting in on_main get "the application has
    // ended" instead of waiting on.
    loop_->stop();
    backend_->quit();
}

// The answer holds only for this moment, as another thread may see the window close right after.
// That is why Window operations look the label up again on the main loop.
std::optional<Window> App::get_window(std::string_view label) {
    std::lock_guard lock(windows_mutex_);
    if (windows_.find(label) == windows_.end()) return std::nullopt;
    return Window(*this, std::string(label));
}

// Returns a copy, in label order, so exit_now can walk it while on_window_destroyed erases from
// windows_.
std::vector<std::string> App::window_labels() const {
    std::lock_guard lock(windows_mutex_);
    return {windows_.begin(), windows_.end()};
}

std::vector<std::string> App::scripts_for(const std::string& label) const {
    std::vector<std::string> scripts;
    // The same gate later judges the "key" that pages send to dispatch_message, so page and gate
    // must share this secret.
    const std::string* secret = gate_.secret_for(label);
    // The bridge goes in first, ahead of the plugins' scripts, which follow in registration order.
    scripts.push_back(bridge_script(backend_->post_message_function(kBridgeChannel), label, secret ? *secret : ""));
    for (const auto& plugin : plugins_)
        if (auto s = plugin->init_script(); !s.empty()) scripts.push_back(std::move(s));
    return scripts;
}

// True lets the window close. During an exit the handler is not asked, so it cannot hold the
// program open.
bool App::on_close_requested(const std::string& label) {
    if (exiting_ || !close_handler_) return true;
    return close_handler_(*this, label) == CloseAction::Close;
}

void App::on_window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(label);
        last = windows_.empty();
    }
    // Called after the lock is released: exit_now takes windows_mutex_ again through
    // window_labels, and std::mutex is not recursive.
    if (last && !exiting_) exit_now(0);
}

SchemeReply App::on_scheme_request(std::string_view uri) {
    const std::string base = options_.scheme + "://" + options_.host;
    if (uri.size() < base.size() || lower(std::string(uri.substr(0, base.size()))) != base ||
        (uri.size() > base.size() && uri[base.size()] != '/' && uri[base.size()] != '?' &&
         uri[base.size()] != '#'))
        return {404, "text/plain; charset=utf-8", "not found"};
    auto r = context_.assets.serve(uri.substr(base.size()));
    return {r.status, std::move(r.content_type), std::move(r.body)};
}

void App::on_ipc_message(const std::string& label, std::string header, std::string page_uri,
                         std::optional<std::string> payload, IpcReply reply) {
    dispatch_message(label, header, page_uri, std::move(payload), std::move(reply));
}

Status App::check_plugin_command(const Invocation& inv, const GateDecision& decision) const {
    // A custom check replaces the gate's verdict for plugin commands, even a Reject. It never sees
    // dropped calls or the application's own commands.
    if (command_check_) return command_check_(inv);
    if (decision.verdict == GateVerdict::Reject) return Status::error(decision.error);
    return {};
}

void App::dispatch_message(const std::string& label, const std::string& header, const std::string& page_uri,
                           std::optional<std::string> payload, IpcReply reply) {
    // The header is an object (depth 0) whose "args" start at depth 1.
    bool too_deep = false;
    // Returning false from the callback leaves a too deep container out of the result. If the
    // limit were 2, args of [[[]]] would have arrays at depths 1, 2 and 3, and the third would set
    // too_deep. The final false makes malformed text yield a discarded value instead of an
    // exception.
    auto msg = nlohmann::json::parse(
        header,
        [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event != nlohmann::json::parse_event_t::object_start &&
                 event != nlohmann::json::parse_event_t::array_start) || depth <= kMaxArgumentDepth)
                return true;
            too_deep = true;
            return false;  // skipped, never built
        },
        false);
    // Without a readable object holding a string "cmd" and "key" there is no caller to judge, so
    // the message ends here unanswered.
    if (msg.is_discarded() || !msg.is_object()) return;
    auto cmd = msg.find("cmd");
    auto key = msg.find("key");
    if (cmd == msg.end() || !cmd->is_string() || key == msg.end() || !key->is_string()) return;

    Invocation inv;
    inv.window = label;
    inv.origin = origin_of(page_uri);
    inv.command = cmd->get<std::string>();
    const std::string secret = key->get<std::string>();
    const GateDecision decision = gate_.decide({label, page_uri, secret}, inv.command);
    // Not from a page we gave the bridge to: a frame, a remote page, another window's secret.
    if (decision.verdict == GateVerdict::Drop) return;

    // Missing or null args leave inv.args at its default.
    if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) inv.args = std::move(*args);
    inv.payload = std::move(payload);
    std::weak_ptr<int> alive = alive_;
    // The backend's reply holds toolkit objects (the web view's reply, a script context) that only
    // the main thread may release, while the responder may well die on a worker. So the last
    // reference is always dropped on the main loop; once the loop has stopped it is let go of.
    std::shared_ptr<IpcReply> held(new IpcReply(std::move(reply)), [this, alive](IpcReply* r) {
        // The token is tested first because loop_ must not be touched once the App is gone.
        if (alive.expired() || loop_->is_main_thread()) {
            delete r;
            return;
        }
        loop_->post([r] { delete r; });
    });
    inv.responder = Responder([this, alive, label, held = std::move(held)](bool ok, const nlohmann::json& value) {
        if (alive.expired() || !*held) return;
        // Serialised on the responder's thread, so only text crosses to the main loop. Non-ASCII
        // characters are escaped, and invalid UTF-8 is replaced instead of throwing.
        auto text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        loop_->post([this, label, held, ok, text = std::move(text)] {
            // A window that closed while the answer was queued gets no reply.
            if (get_window(label)) (*held)(ok, text);
        });
    });

    // Checked only after the gate, so a dropped caller gets no answer for this either.
    if (too_deep) {
        inv.responder.reject("invalid args for command `" + inv.command + "`: nested deeper than " +
                             std::to_string(kMaxArgumentDepth) + " levels");
        return;
    }
    try {
        if (decision.verdict == GateVerdict::Command) {
            // A handler that returns false has declined the command, so the rejection here is its
            // answer.
            if (!invoke_handler_ || !invoke_handler_(*this, inv))
                inv.responder.reject("command " + inv.command + " not found");
            return;
        }
        split_plugin_command(inv.command, inv.plugin, inv.plugin_command);
        // Comes before the lookup, so a refused command reaches neither a core module nor a
        // plugin.
        if (auto st = check_plugin_command(inv, decision); !st.ok()) {
            inv.responder.reject(st.message());
            return;
        }
        // A module that has the right name but returns false passes the call on to a plugin of the
        // same name.
        for (const auto& module : core_modules_)
            if (module->name() == inv.plugin && module->handle(*this, inv)) return;
        for (const auto& plugin : plugins_)
            if (plugin->name() == inv.plugin && plugin->handle(*this, inv)) return;
        // Granted, but nothing here carries it out.
        inv.responder.reject(kNotSupported);
    } catch (const std::exception& e) {
        inv.responder.reject(e.what());
    }
}

// --- Builder ------------------------------------------------------------------------------

Builder::Builder() = default;

Builder& Builder::options(AppOptions options) {
    options_ = std::move(options);
    return *this;
}
// Registration order is kept and decides the order of initialize, init scripts, command lookup and
// on_exit.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}
Builder& Builder::command_check(CommandCheck check) {
    command_check_ = std::move(check);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_close_requested(CloseHandler handler) {
    close_handler_ = std::move(handler);
    return *this;
}

// Useful only before build, which moves the plugins out.
std::vector<std::string> Builder::plugin_names() const {
    std::vector<std::string> names;
    for (const auto& p : plugins_) names.emplace_back(p->name());
    return names;
}

Result<std::unique_ptr<App>> Builder::build(GeneratedContext context, std::unique_ptr<Backend> backend) {
    if (!backend) return Status::error("no backend");
    // Filled before the context is moved into the App, because these fields are read from it.
    BackendOptions bo;
    bo.app_identifier = context.config.identifier;
    bo.program_name = lower(context.config.product_name);
    bo.scheme = options_.scheme;
    bo.host = options_.host;
    bo.bridge_channel = kBridgeChannel;
    bo.page_origin = App::page_origin(context.config, options_);
    bo.default_icon = context.default_icon;
    bo.webdriver = options_.webdriver;

    // The constructor is private, so std::make_unique cannot reach it. The options are copied but
    // plugins and hooks are moved, so a second build would start without them.
    std::unique_ptr<App> app(new App(std::move(context), std::move(backend), options_));
    app->core_modules_ = make_core_modules();
    app->plugins_ = std::move(plugins_);
    app->invoke_handler_ = std::move(invoke_handler_);
    app->command_check_ = std::move(command_check_);
    app->setup_ = std::move(setup_);
    app->close_handler_ = std::move(close_handler_);

    // The hooks are in place before init, since the backend receives the App as its host here. An
    // early return destroys the App and so runs its destructor's clean-up.
    if (auto st = app->backend_->init(bo, *app); !st.ok()) return st;
    // The first failure stops the rest. Core modules are not initialised here.
    for (const auto& plugin : app->plugins_)
        if (auto st = plugin->initialize(*app); !st.ok())
            return Status::error("plugin " + std::string(plugin->name()) + ": " + st.message());
    return app;
}

}  // namespace qf

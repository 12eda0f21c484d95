/*
 * Splits the fake in two so a test can keep the record after the application has destroyed the
 * backend: FakeState holds the plans and results, and FakeBackend shares ownership of it. A test
 * fills in fail, loading or dialog_paths beforehand, lets the core run, then reads the snapshots
 * or calls the stored handlers as a user's action would.
 */
#pragma once
// A backend without a toolkit: records what the core asks of it and fails on request.

#include "framework/backend.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qf::test {

// Code that reads or changes the fields while other threads are running must hold mutex; the
// snapshot methods and finish_loading take it themselves, so they must not be called with it held.
struct FakeState {
    std::mutex mutex;
    std::vector<std::string> ops;            // "create main quillora://localhost/index.html", "show overlay", ...
    // Keys must match exactly. The backend never removes an entry, so a planned failure repeats
    // until the test erases it.
    std::map<std::string, std::string> fail;  // op ("show main", "create overlay", "init") -> error text
    // The windows that exist now; an operation on a label missing here answers with an error.
    std::map<std::string, WindowConfig> windows;
    std::map<std::string, std::vector<std::string>> scripts;  // init scripts per window
    // Starts from the window's config, follows show and hide, and goes when the window is
    // destroyed.
    std::map<std::string, bool> visible;
    std::vector<std::string> evals;           // "main: <script>"
    // Filled by op() alone, so its indexes don't line up with those of ops.
    std::vector<std::thread::id> op_threads;
    // Not owned, and null until init().
    BackendHost* host = nullptr;
    std::thread::id main_thread;
    bool terminate_when_idle = true;  // like a signal once start-up has settled

    // Shell surface: what set_menu_bar, create_tray and register_global_shortcut were given.
    std::string menu_window;
    MenuBar menu_bar;
    MenuEventHandler menu_handler;
    // Empty until create_tray succeeds, so a planned failure leaves it empty.
    std::optional<TrayConfig> tray;
    MenuEventHandler tray_menu_handler;
    TrayIconEventHandler tray_icon_handler;
    // The backend only stores this; no tray presence is reported until a test calls it.
    TrayPresenceHandler tray_presence_handler;
    std::vector<Shortcut> shortcuts;
    ShortcutHandler shortcut_handler;
    // Windows whose page is still loading; eval_when_loaded holds their scripts until
    // finish_loading, which hands them on as evals.
    std::set<std::string> loading;
    std::map<std::string, std::vector<std::string>> after_load;
    // Scripts come out in the order they were held, straight into evals: a planned eval error
    // isn't applied here. A label with nothing held is fine, since the empty entry made by the
    // lookup is erased again.
    void finish_loading(const std::string& label) {
        std::lock_guard lock(mutex);
        loading.erase(label);
        for (auto& script : after_load[label]) evals.push_back(label + ": " + script);
        after_load.erase(label);
    }
    std::vector<std::string> dialog_paths;    // what a file dialog answers (empty: cancelled)
    // No entry means the size from the window's config still holds.
    std::map<std::string, Size> sizes;        // logical client sizes, after set_size

    // Returns a copy, so the test can compare it while workers go on appending.
    std::vector<std::string> ops_snapshot() {
        std::lock_guard lock(mutex);
        return ops;
    }
    std::vector<std::string> evals_snapshot() {
        std::lock_guard lock(mutex);
        return evals;
    }
};

class FakeBackend final : public Backend {
public:
    explicit FakeBackend(std::shared_ptr<FakeState> state) : s_(std::move(state)) {}

    Status init(const BackendOptions& options, BackendHost& host) override;
    // A channel named ipc gives "function (s) { fake.ipc(s); }".
    std::string post_message_function(const std::string& channel) const override {
        return "function (s) { fake." + channel + "(s); }";
    }
    void run() override;
    void quit() override;
    void wake(std::function<void()> task) override;
    // False on every thread before init(), as a default thread id matches no running thread.
    bool is_main_thread() const override { return std::this_thread::get_id() == s_->main_thread; }

    Status create_window(const WindowConfig& config, const std::string& url,
                         const std::vector<std::string>& init_scripts) override;
    void destroy_window(std::string_view label) override;
    Status show(std::string_view label) override { return op("show", label, true); }
    Status hide(std::string_view label) override { return op("hide", label, false); }
    // Passing nullopt keeps the recorded visibility: restoring or focusing a hidden window doesn't
    // make it visible here.
    Status unminimize(std::string_view label) override { return op("unminimize", label, std::nullopt); }
    Status set_focus(std::string_view label) override { return op("focus", label, std::nullopt); }
    Result<bool> is_visible(std::string_view label) override;
    Status eval(std::string_view label, const std::string& script, EvalCallback done) override;
    Status eval_when_loaded(std::string_view label, const std::string& script) override;
    Status set_menu_bar(std::string_view label, const MenuBar& menu, MenuEventHandler on_item) override;
    Status create_tray(const TrayConfig& tray, MenuEventHandler on_item, TrayIconEventHandler on_icon,
                       TrayPresenceHandler on_presence) override;
    Status register_global_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
    void unregister_global_shortcuts() override;

    // Scale 2, a frame of 10 x 30 logical pixels; every call is recorded in ops.
    Result<Size> inner_size(std::string_view label) override;
    Result<Size> outer_size(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Status set_size(std::string_view label, Size logical) override;
    Status set_always_on_top(std::string_view label, bool v) override { return flag("set_always_on_top", label, v); }
    Status set_decorations(std::string_view label, bool v) override { return flag("set_decorations", label, v); }
    Status set_resizable(std::string_view label, bool v) override { return flag("set_resizable", label, v); }
    Status start_dragging(std::string_view label) override { return op("start_dragging", label, std::nullopt); }
    void file_dialog(std::string_view label, const FileDialogOptions& options, FileDialogCallback done) override;
    void open_uri(const std::string& uri, StatusCallback done) override;

    // Lives in the backend, not in FakeState, so it can't be read once the backend is destroyed.
    BackendOptions options;

private:
    Status op(const std::string& name, std::string_view label, std::optional<bool> visible_after);
    Status flag(const std::string& name, std::string_view label, bool value);

    std::shared_ptr<FakeState> s_;
    // Guards queue_ and quit_, which cv_ waits on.
    std::mutex queue_mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    // Never reset, so a run() after quit() returns at once.
    bool quit_ = false;
};

}  // namespace qf::test

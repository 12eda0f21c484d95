/*
 * Carries out backend calls on plain maps: a typical operation logs itself in ops, looks for a
 * planned error in fail, then changes the state. run() works through the tasks queued by wake()
 * until quit(). queue_mutex_ guards the queue and the quit flag, s_->mutex the recorded state; the
 * two are never held together, and callbacks run with neither held. init() must come first,
 * because the loop and destroy_window call the host it stores.
 */
#include "tests/fake_backend.hpp"

namespace qf::test {

// The calling thread becomes the main thread, and the host must outlive the backend's use of it.
// Both are stored before a planned failure is returned, so they are set even then.
Status FakeBackend::init(const BackendOptions& o, BackendHost& host) {
    std::lock_guard lock(s_->mutex);
    options = o;
    s_->host = &host;
    s_->main_thread = std::this_thread::get_id();
    s_->ops.push_back("init " + o.app_identifier);
    if (auto it = s_->fail.find("init"); it != s_->fail.end()) return Status::error(it->second);
    return {};
}

void FakeBackend::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue_mutex_);
            // Checked before the queue, so tasks still waiting when quit() is called are dropped
            // unrun.
            if (quit_) return;
            if (queue_.empty()) {
                // An idle loop asks the host to end instead of sleeping, and asks again on the
                // next idle pass until quit() is called. The lock is released first because the
                // host may call quit() or wake(), which take the same mutex.
                if (s_->terminate_when_idle) {
                    lock.unlock();
                    s_->host->on_terminate_requested();
                    continue;
                }
                // Goes back to the top after waking, so a quit is seen before a task.
                cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
                continue;
            }
            // Taken off the queue under the lock but run outside it, so a task may itself call
            // wake() or quit().
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void FakeBackend::quit() {
    {
        std::lock_guard lock(queue_mutex_);
        quit_ = true;
    }
    {
        std::lock_guard lock(s_->mutex);
        s_->ops.push_back("quit");
    }
    cv_.notify_all();
}

// Works from any thread; tasks run in the order they were queued.
void FakeBackend::wake(std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_all();
}

Status FakeBackend::create_window(const WindowConfig& config, const std::string& url,
                                  const std::vector<std::string>& init_scripts) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("create " + config.label + " " + url);
    if (auto it = s_->fail.find("create " + config.label); it != s_->fail.end())
        return Status::error(it->second);
    s_->windows[config.label] = config;
    s_->scripts[config.label] = init_scripts;
    s_->visible[config.label] = config.visible;
    return {};
}

void FakeBackend::destroy_window(std::string_view label) {
    {
        std::lock_guard lock(s_->mutex);
        s_->ops.push_back("destroy " + std::string(label));
        // An unknown label is logged but not reported, so destroying a window twice notifies the
        // host once.
        if (!s_->windows.erase(std::string(label))) return;
        s_->visible.erase(std::string(label));
    }
    // Called after the lock is released, since the host may come straight back into the backend.
    s_->host->on_window_destroyed(std::string(label));
}

// The name and label form both the log line and the fail key, such as "show main". A planned error
// wins over a missing window, and visibility changes only on success and only when visible_after
// holds a value.
Status FakeBackend::op(const std::string& name, std::string_view label, std::optional<bool> visible_after) {
    std::lock_guard lock(s_->mutex);
    const std::string key = name + " " + std::string(label);
    s_->ops.push_back(key);
    s_->op_threads.push_back(std::this_thread::get_id());
    if (auto it = s_->fail.find(key); it != s_->fail.end()) return Status::error(it->second);
    if (!s_->windows.count(std::string(label))) return Status::error("no window " + std::string(label));
    if (visible_after) s_->visible[std::string(label)] = *visible_after;
    return {};
}

Result<bool> FakeBackend::is_visible(std::string_view label) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("is_visible " + std::string(label));
    if (auto it = s_->fail.find("is_visible " + std::string(label)); it != s_->fail.end())
        return Status::error(it->second);
    auto it = s_->visible.find(std::string(label));
    if (it == s_->visible.end()) return Status::error("no window");
    return it->second;
}

Status FakeBackend::eval_when_loaded(std::string_view label, const std::string& script) {
    {
        std::lock_guard lock(s_->mutex);
        // The planned error is looked up before loading, so a script that is to fail is refused at
        // once, not held.
        if (auto it = s_->fail.find("eval " + std::string(label)); it != s_->fail.end())
            return Status::error(it->second);
        if (s_->loading.count(std::string(label))) {
            s_->after_load[std::string(label)].push_back(script);
            return {};
        }
    }
    // The mutex isn't recursive and eval() takes it again, so the block above has to end first.
    return eval(label, script, {});
}

Status FakeBackend::set_menu_bar(std::string_view label, const MenuBar& menu, MenuEventHandler on_item) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("menu " + std::string(label));
    // The fail key is plain "menu", although the log line also names the window.
    if (auto it = s_->fail.find("menu"); it != s_->fail.end()) return Status::error(it->second);
    s_->menu_window = std::string(label);
    s_->menu_bar = menu;
    s_->menu_handler = std::move(on_item);
    return {};
}

Status FakeBackend::create_tray(const TrayConfig& tray, MenuEventHandler on_item, TrayIconEventHandler on_icon,
                                TrayPresenceHandler on_presence) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("tray " + tray.id);
    if (auto it = s_->fail.find("tray"); it != s_->fail.end()) return Status::error(it->second);
    s_->tray = tray;
    s_->tray_menu_handler = std::move(on_item);
    s_->tray_icon_handler = std::move(on_icon);
    s_->tray_presence_handler = std::move(on_presence);
    return {};
}

Status FakeBackend::register_global_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("shortcut " + shortcut.to_string());
    if (auto it = s_->fail.find("shortcut"); it != s_->fail.end()) return Status::error(it->second);
    // Shortcuts add up, but there is one handler slot: a second registration replaces the first
    // handler.
    s_->shortcuts.push_back(shortcut);
    s_->shortcut_handler = std::move(handler);
    return {};
}

void FakeBackend::unregister_global_shortcuts() {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("unregister shortcuts");
    // The handler stays stored; only the list of shortcuts is emptied.
    s_->shortcuts.clear();
}

Status FakeBackend::eval(std::string_view label, const std::string& script, EvalCallback done) {
    {
        std::lock_guard lock(s_->mutex);
        // Recorded before the failure check, so a script that fails still shows up in evals.
        s_->evals.push_back(std::string(label) + ": " + script);
        if (auto it = s_->fail.find("eval " + std::string(label)); it != s_->fail.end()) {
            return Status::error(it->second);
        }
    }
    // The answer comes before eval() returns, as the JSON text null. After a planned failure done
    // isn't called.
    if (done) done(std::string("null"));
    return {};
}

// Logs lines such as "set_resizable main 1". The value isn't kept anywhere else, and fail isn't
// consulted.
Status FakeBackend::flag(const std::string& name, std::string_view label, bool value) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back(name + " " + std::string(label) + " " + (value ? "1" : "0"));
    if (!s_->windows.count(std::string(label))) return Status::error("no window " + std::string(label));
    return {};
}

Result<Size> FakeBackend::inner_size(std::string_view label) {
    std::lock_guard lock(s_->mutex);
    auto w = s_->windows.find(std::string(label));
    if (w == s_->windows.end()) return Status::error("no window " + std::string(label));
    auto it = s_->sizes.find(std::string(label));
    // A size given to set_size wins over the one the window was created with.
    Size s = it != s_->sizes.end() ? it->second : Size{w->second.width, w->second.height};
    // Logical to physical at scale 2: 800 x 600 is answered as 1600 x 1200.
    return Size{s.width * 2, s.height * 2};
}

Result<Size> FakeBackend::outer_size(std::string_view label) {
    auto inner = inner_size(label);
    if (!inner.ok()) return inner;
    // The frame in physical pixels, 10 x 2 and 30 x 2: an inner 1600 x 1200 becomes 1620 x 1260.
    // No lock is taken here, as inner_size() takes its own.
    return Size{inner.value().width + 20, inner.value().height + 60};
}

Result<double> FakeBackend::scale_factor(std::string_view label) {
    std::lock_guard lock(s_->mutex);
    if (!s_->windows.count(std::string(label))) return Status::error("no window " + std::string(label));
    return 2.0;
}

Status FakeBackend::set_size(std::string_view label, Size logical) {
    std::lock_guard lock(s_->mutex);
    s_->ops.push_back("set_size " + std::string(label) + " " + std::to_string(logical.width) + "x" +
                      std::to_string(logical.height));
    if (!s_->windows.count(std::string(label))) return Status::error("no window " + std::string(label));
    // Kept in logical pixels, so 400 x 300 reads back from inner_size() as 800 x 600.
    s_->sizes[std::string(label)] = logical;
    return {};
}

// Answers before returning, with the paths copied under the lock so that done can run without it.
void FakeBackend::file_dialog(std::string_view label, const FileDialogOptions& options, FileDialogCallback done) {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(s_->mutex);
        s_->ops.push_back("file_dialog " + std::string(label) + (options.save ? " save " : " open ") +
                          options.default_path);
        paths = s_->dialog_paths;
    }
    done(std::move(paths));
}

void FakeBackend::open_uri(const std::string& uri, StatusCallback done) {
    {
        std::lock_guard lock(s_->mutex);
        s_->ops.push_back("open_uri " + uri);
    }
    done(Status{});
}

}  // namespace qf::test

#pragma once
// Hands work to the main thread. The queue lives here, the backend only wakes the loop, so tasks
// still queued when the loop stops are dropped and their waiters learn about it.

#include "framework/backend.hpp"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace qf {

class MainLoopStopped : public std::runtime_error {
public:
    MainLoopStopped() : std::runtime_error("the main loop has stopped") {}
};

class MainLoop {
public:
    explicit MainLoop(Backend& backend);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void post(std::function<void()> task);  // any thread; runs on the main thread in order

    // Runs task on the main thread and waits for it. Calling it on the main thread would wait for
    // itself, so that is refused with std::logic_error; a stopped loop throws MainLoopStopped.
    template <typename F>
    auto post_and_wait(F&& task) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (backend_.is_main_thread())
            throw std::logic_error("post_and_wait must not be called on the main thread");
        auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
        auto result = job->get_future();
        // Only the queue may own the task: dropping it must break the promise we wait on.
        if (!enqueue([job = std::move(job)] { (*job)(); })) throw MainLoopStopped();
        try {
            return result.get();
        } catch (const std::future_error&) {
            throw MainLoopStopped();  // dropped by stop()
        }
    }

    bool is_main_thread() const { return backend_.is_main_thread(); }
    void stop();  // drops what is queued; later posts are ignored

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool stopped = false;
        bool wake_pending = false;
    };
    bool enqueue(std::function<void()> task);
    static void drain(const std::shared_ptr<State>& state);

    Backend& backend_;
    std::shared_ptr<State> state_;
};

}  // namespace qf

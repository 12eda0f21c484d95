/*
 * Queues tasks from any thread under one mutex and runs them in batches when the backend wakes the
 * loop. State is shared, and the wake callback holds it only weakly, so a wake arriving after the
 * MainLoop is destroyed does nothing.
 */
#include "framework/main_loop.hpp"

#include <utility>

namespace qf {

MainLoop::MainLoop(Backend& backend) : backend_(backend), state_(std::make_shared<State>()) {}

MainLoop::~MainLoop() { stop(); }

void MainLoop::post(std::function<void()> task) { enqueue(std::move(task)); }

bool MainLoop::enqueue(std::function<void()> task) {
    bool need_wake = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return false;
        state_->queue.push_back(std::move(task));
        // One wake covers all tasks queued until drain runs, so only the first asks for it.
        if (!state_->wake_pending) need_wake = state_->wake_pending = true;
    }
    if (need_wake) {
        std::weak_ptr<State> weak = state_;
        backend_.wake([weak] {
            if (auto state = weak.lock()) drain(state);
        });
    }
    return true;
}

void MainLoop::drain(const std::shared_ptr<State>& state) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(state->mutex);
        batch.swap(state->queue);
        // Cleared before the batch runs, so a task that posts another gets a new wake.
        state->wake_pending = false;
    }
    for (auto& task : batch) {
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped) return;  // the rest is dropped with batch
        }
        task();
    }
}

void MainLoop::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        dropped.swap(state_->queue);
    }
    // dropped goes out of scope here, outside the lock: broken promises wake their waiters.
}

}  // namespace qf

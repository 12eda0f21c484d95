/*
 * Runs queued tasks on a fixed set of threads that share one queue under a mutex; the destructor
 * lets them empty it before it joins them.
 */
#include "framework/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <pthread.h>

namespace qf {

WorkerPool::WorkerPool(unsigned threads) {
    // hardware_concurrency may answer 0, so at least two threads are started.
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
        pthread_setname_np(threads_.back().native_handle(), "qf-worker");
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Checking the queue, not stopping_, means that tasks still waiting at shutdown are
            // run.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is released here, so a task may call spawn. An exception leaving the thread
        // would end the process.
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "qf: a worker task failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "qf: a worker task failed\n";
        }
    }
}

}  // namespace qf

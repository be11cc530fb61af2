/*
 * Runs queued tasks on threads that share one mutex, which guards the queue, the idle count and
 * the stop flag. Threads are added as needed and joined only in the destructor.
 */
#include "commands/worker_pool.h"

#include "platform/thread.h"

namespace vexu::commands {

ThreadPool::ThreadPool(std::size_t initial_threads) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < initial_threads; ++i) start_thread();
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A worker returns only once the queue is empty, so tasks still waiting are run before the
    // joins finish.
    for (auto& thread : threads_) thread.join();
}

void ThreadPool::start_thread() {
    threads_.emplace_back([this] { work(); });
}

void ThreadPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Compares with the queue's length because a woken thread still counts as idle until it
        // has the lock: with 2 idle and 3 queued, a third thread is needed.
        if (idle_ < tasks_.size()) start_thread();
    }
    wake_.notify_one();
}

void ThreadPool::work() {
    platform::set_thread_name("worker");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // stopping with nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Released while the task runs, so that others can queue and take work, and the task
        // itself can call spawn().
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace vexu::commands

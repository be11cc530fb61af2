#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/command_group.h"

namespace vexu::commands {

// A fixed set of threads that run tasks in the order they were given. Commands that wait (a download, a child
// process) hold a thread for their whole run, so the pool grows a thread whenever every thread is busy.
class ThreadPool final : public WorkerPool {
public:
    explicit ThreadPool(std::size_t initial_threads = 2);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void spawn(std::function<void()> task) override;

private:
    void work();
    void start_thread();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vexu::commands

#pragma once

#include <deque>
#include <functional>
#include <string>

#include "commands/command_group.h"

namespace vexu::testing {

// The services a command group is given, with a worker pool that keeps the tasks it is given until the test
// runs them, which shows that nothing runs on the calling thread.
class QueuedWorkers final : public commands::WorkerPool, public commands::HostServices {
public:
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    commands::WorkerPool& workers() override { return *this; }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::string& identifier() const override { return identifier_; }

    void run_all() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    std::deque<std::function<void()>> tasks;

private:
    std::string identifier_ = "com.vexu-ui-installer.app";
};

}  // namespace vexu::testing

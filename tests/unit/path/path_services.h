#pragma once

#include <cstdlib>
#include <string>

#include "commands/command_group.h"

namespace vexu::commands {

// What the path group asks of the host: only the program's identifier. It never reaches the workers.
class PathServices final : public HostServices {
public:
    WorkerPool& workers() override { std::abort(); }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::string& identifier() const override { return identifier_; }

private:
    std::string identifier_ = "com.vexu-ui-installer.app";
};

}  // namespace vexu::commands

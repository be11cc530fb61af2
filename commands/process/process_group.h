#pragma once

#include "commands/command_group.h"

namespace vexu::commands {

// The "process" group: ending the program with a code, and starting it anew.
class ProcessGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "process"; }
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;

private:
    HostServices* services_ = nullptr;
};

}  // namespace vexu::commands

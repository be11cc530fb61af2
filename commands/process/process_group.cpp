#include "commands/process/process_group.h"

#include <cstdint>

#include "commands/bridge/arguments.h"

namespace vexu::commands {

Result<void> ProcessGroup::initialise(HostServices& services) {
    services_ = &services;
    return {};
}

bool ProcessGroup::handle(Invocation invocation, Answer answer) {
    // Both commands answer before asking the loop to end, so the answer is on its way while the loop winds down.
    if (invocation.command == "exit") {
        auto code = Arguments(invocation).required<std::int32_t>("code");
        if (!code) {
            answer.fail(code.error());
            return true;
        }
        answer.ok();
        services_->request_exit(*code);
        return true;
    }
    if (invocation.command == "restart") {
        answer.ok();
        services_->request_restart();
        return true;
    }
    return false;
}

}  // namespace vexu::commands

#pragma once

#include "commands/command_group.h"
#include "commands/shell/output_encoding.h"
#include "commands/shell/scope.h"
#include "platform/process.h"

namespace vexu::commands {

// A request of `execute` or `spawn` that passed the scope and whose options were read: ready to start.
struct PreparedRun {
    platform::ProcessOptions process;
    OutputEncoding encoding;
};

// Reads `program`, `args` and `options` of the invocation, matches them against the scope and checks the
// encoding, all before anything is started.
Result<PreparedRun> prepare_run(const Invocation& invocation, const ShellScope& scope);

}  // namespace vexu::commands

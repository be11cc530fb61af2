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
    // The arguments that the scope requires to name files whose signatures were verified.
    std::vector<std::string> verified_files;
};

// Reads `program`, `args` and `options` of the invocation, matches them against the scope and checks the
// encoding, all before anything is started. The program runs in the host's own folder and environment: a
// request that names `cwd` or `env` is refused, since either could change what the started program does.
Result<PreparedRun> prepare_run(const Invocation& invocation, const ShellScope& scope);

}  // namespace vexu::commands

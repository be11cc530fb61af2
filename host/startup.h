#pragma once

#include "host/application.h"

namespace vexu::host {

// Brings the program up in its fixed order, runs it, and ends the process with its exit code.
[[noreturn]] void run_program(const StartupHooks& hooks = {});

}  // namespace vexu::host

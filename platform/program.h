#pragma once

#include "base/result.h"

namespace vexu::platform {

// Starts a new instance of the running program file, without arguments and with this process's environment.
// It runs on its own: this process neither waits for it nor ends it.
Result<void> start_program_instance();

}  // namespace vexu::platform

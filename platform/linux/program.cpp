/*
 * Starts another copy of the running executable, passing only its own path as argument and the
 * current environment, and returns without waiting for it.
 */
#include "platform/program.h"

#include <spawn.h>
#include <sys/types.h>

#include <string>

#include "platform/folders.h"
#include "platform/os_error.h"

extern char** environ;

namespace vexu::platform {

Result<void> start_program_instance() {
    auto program = executable_path();
    if (!program) return make_error("the program file cannot be found");
    std::string path = program->string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so the report uses that value and not errno.
    int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return os_failure_of("cannot start `" + path + "`", error);
    return {};
}

}  // namespace vexu::platform

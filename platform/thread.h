#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vexu::platform {

// Names the calling thread for debuggers and for fatal reports.
void set_thread_name(std::string_view name);

// The calling thread's name as set_thread_name left it (empty when it was never named).
std::string thread_name();

struct ThreadOptions {
    std::string name;
    std::size_t stack_size = 0;  // 0: the system's default
};

// Runs `body` on a new thread with the given name and stack size and waits for it to finish. Fails only when the
// thread cannot be started.
Result<void> run_on_thread_and_wait(const ThreadOptions& options, std::function<void()> body);

}  // namespace vexu::platform

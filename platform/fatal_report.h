#pragma once

#include <cstdio>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/thread.h"

namespace vexu::platform {

// The report a fatal end leaves on standard error, the same on every system: the failing thread's name, where it
// failed and why. Written and flushed before the process ends, since nothing runs after.
inline void write_fatal_report(std::string_view message, const std::source_location& where) {
    std::string name = thread_name();
    if (name.empty()) name = "<unnamed>";
    std::fprintf(stderr, "thread '%s' failed at %s:%u:\n%.*s\n", name.c_str(), where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

}  // namespace vexu::platform

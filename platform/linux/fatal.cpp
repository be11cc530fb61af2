#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform/thread.h"

namespace vexu::platform {

void fatal(std::string_view message, std::source_location where) {
    std::string name = thread_name();
    if (name.empty()) name = "<unnamed>";
    std::fprintf(stderr, "thread '%s' failed at %s:%u:\n%.*s\n", name.c_str(), where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vexu::platform

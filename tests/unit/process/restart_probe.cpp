// A stand-in program for the restart test. Each instance writes one line to the descriptor named by
// VEXU_PROBE_FD; the first instance then starts a new instance of itself the way the host restarts.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/program.h"

namespace {

bool write_line(int fd, const std::string& text) {
    std::string line = text + "\n";
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace

int main() {
    const char* descriptor = std::getenv("VEXU_PROBE_FD");
    if (descriptor == nullptr) return 2;
    int fd = std::atoi(descriptor);
    bool first = std::getenv("VEXU_PROBE_STARTED") == nullptr;
    // The line goes out before the new instance starts, so the two lines arrive in order.
    if (!write_line(fd, std::string(first ? "first " : "second ") + std::to_string(getpid()))) return 3;
    if (!first) return 0;
    setenv("VEXU_PROBE_STARTED", "1", 1);
    auto started = vexu::platform::start_program_instance();
    if (!started) write_line(fd, started.error().message);
    return started ? 0 : 4;
}

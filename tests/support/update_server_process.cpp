/*
 * Starts the update server as a child and reads its standard output until the line with the
 * proxy's address arrives, or the passes run out.
 */
#include "tests/support/update_server_process.h"

#include <poll.h>
#include <unistd.h>

namespace vexu::testing {

UpdateServerProcess::UpdateServerProcess(const UpdateServerOptions& options)
    : child_(
          ChildOptions{{options.program.string(), "--host", options.host, "--certificate",
                        (options.fixtures / "server.pem").string(), "--key", (options.fixtures / "server.key").string(),
                        "--setup", options.setup.string(), "--answer", options.answer},
                       {},
                       false,
                       true}) {
    // One line, "proxy URL", within twenty seconds.
    std::string line;
    char c;
    // 200 passes of at most 100 ms make the twenty seconds; each pass reads at most one byte.
    for (int i = 0; i < 200 && line.find('\n') == std::string::npos; ++i) {
        pollfd fd{child_.stdout_fd(), POLLIN, 0};
        if (poll(&fd, 1, 100) > 0 && read(child_.stdout_fd(), &c, 1) == 1) line += c;
    }
    // Drops the six-character prefix and the newline: "proxy abc\n" has ten characters, so
    // substr(6, 3) gives "abc".
    if (line.rfind("proxy ", 0) == 0) proxy_ = line.substr(6, line.size() - 7);
}

}  // namespace vexu::testing

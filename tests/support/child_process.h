#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexu::testing {

struct ChildOptions {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::vector<std::string> environment;  // empty: the test's own
    bool pipe_stdin = false;
    bool pipe_stdout = false;
};

// How a child ended: an exit code, or the signal that ended it.
struct ChildStatus {
    std::optional<int> exit_code;
    std::optional<int> signal;
};

// A child process of the test. It is killed and reaped when the object goes, so no test leaves one behind.
class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    int stdin_fd() const { return stdin_fd_; }
    int stdout_fd() const { return stdout_fd_; }
    void close_stdin();

    // Waits at most `timeout` for the child to end; nothing when it is still running.
    std::optional<ChildStatus> wait_for_exit(std::chrono::milliseconds timeout);
    void kill_now();

private:
    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::optional<ChildStatus> status_;
};

struct CommandOutput {
    ChildStatus status;
    std::string output;  // standard output
};

// Runs a command to its end (killed after `timeout`) and collects its standard output.
CommandOutput run_command(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20),
                          const std::vector<std::string>& environment = {});

}  // namespace vexu::testing

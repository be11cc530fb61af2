#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vexu::testing {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

ChildStatus decode(int status) {
    ChildStatus result;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    // Writing to a child that has already gone must fail the test, not end its process with SIGPIPE: ended by a
    // signal, the test would run no destructors and leave its other children (servers, windows) running.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (options.pipe_stdin && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.pipe_stdout && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = options.environment;
    auto argv_ptrs = pointers(argv);
    auto env_ptrs = pointers(env);
    // The program under test gets SIGPIPE as it would anywhere else.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawn(&pid_, argv_ptrs[0], &actions, &attributes, argv_ptrs.data(),
                            options.environment.empty() ? environ : env_ptrs.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (options.pipe_stdin) {
        close(in[0]);
        stdin_fd_ = in[1];
    }
    if (options.pipe_stdout) {
        close(out[1]);
        stdout_fd_ = out[0];
    }
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + options.argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (!status_ && pid_ > 0) {
        kill_now();
        wait_for_exit(std::chrono::seconds(10));
    }
    close_stdin();
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

void ChildProcess::close_stdin() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
}

std::optional<ChildStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = decode(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::kill_now() {
    if (pid_ > 0 && !status_) kill(pid_, SIGKILL);
}

CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::vector<std::string>& environment) {
    ChildOptions options;
    options.argv = argv;
    options.environment = environment;
    options.pipe_stdout = true;
    // posix_spawn does not search PATH; let the shell's lookup find tools by name.
    if (argv[0].find('/') == std::string::npos) {
        options.argv.insert(options.argv.begin(), {"/usr/bin/env", "--"});
    }
    ChildProcess child(options);
    CommandOutput result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{child.stdout_fd(), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = read(child.stdout_fd(), buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto status = child.wait_for_exit(std::max(left, std::chrono::milliseconds(0)));
    if (!status) {
        child.kill_now();
        status = child.wait_for_exit(std::chrono::seconds(5));
    }
    if (status) result.status = *status;
    return result;
}

}  // namespace vexu::testing

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/folders.h"
#include "platform/linux/descriptor.h"
#include "platform/os_error.h"

extern char** environ;

namespace vexu::platform {
namespace {

struct Pipe {
    Descriptor read;
    Descriptor write;
};

// Both ends close on exec; the spawn's dup2 gives the child its copies without that flag.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(last_os_error_text());
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

std::vector<std::string> split_path_variable(std::string_view value) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        // An empty entry means the current directory to a shell; a program of ours never searches there.
        if (end > start) folders.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool is_program_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The environment as "NAME=value" texts, in the order the host holds them, with the options applied.
std::vector<std::string> environment_entries(const ProcessOptions& options) {
    std::vector<std::string> entries;
    if (options.environment == EnvironmentBase::Host) {
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            std::string name(text.substr(0, text.find('=')));
            if (!options.variables.contains(name)) entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : options.variables) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

enum class Session { Same, New };

// The host's ends of a started child's pipes; absent for streams that go to the null device.
struct Started {
    pid_t pid = -1;
    Descriptor input;
    Descriptor output;
    Descriptor error_output;
};

Result<Started> spawn(const ProcessOptions& options, Session session) {
    auto program = VEXU_TRY(find_program(options));

    SpawnActions actions;
    SpawnAttributes attributes;
    Started started;
    // The child ends of the pipes stay open here until the child holds its own copies.
    std::array<Descriptor, 3> child_ends;
    if (options.streams == StandardStreams::Pipes) {
        auto input = make_pipe();
        auto output = make_pipe();
        auto error_output = make_pipe();
        if (!input) return input.take_error();
        if (!output) return output.take_error();
        if (!error_output) return error_output.take_error();
        child_ends = {std::move(input->read), std::move(output->write), std::move(error_output->write)};
        started.input = std::move(input->write);
        started.output = std::move(output->read);
        started.error_output = std::move(error_output->read);
        for (int stream = 0; stream < 3; ++stream)
            ::posix_spawn_file_actions_adddup2(actions.get(), child_ends[stream].get(), stream);
    } else {
        ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.working_directory)
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory->c_str());
    // The host's own descriptors close on exec already; this also covers any that a library opened without the
    // flag, so that a started program holds nothing of the host's but its three streams.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // The child starts with no blocked signals and default handling of every signal, whatever the host set up
    // for itself (an ignored SIGPIPE, say).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (session == Session::New) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<std::string> argument_texts;
    argument_texts.push_back(options.program);
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    auto argv = pointers(argument_texts);
    auto environment_texts = environment_entries(options);
    auto envp = pointers(environment_texts);

    int failed =
        ::posix_spawn(&started.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (failed != 0) return make_error(os_error_text(failed));
    return started;
}

// Reads both outputs together until each has reached end-of-file, so that a full pipe never stalls the child.
void read_outputs(Descriptor& output, Descriptor& error_output, const std::function<void(int, ProcessBytes)>& sink) {
    std::array<Descriptor*, 2> streams{&output, &error_output};
    std::array<std::uint8_t, 16384> buffer;
    while (output || error_output) {
        std::array<pollfd, 2> waiting{};
        nfds_t count = 0;
        std::array<int, 2> which{};
        for (int stream = 0; stream < 2; ++stream) {
            if (!*streams[stream]) continue;
            waiting[count] = pollfd{streams[stream]->get(), POLLIN, 0};
            which[count++] = stream;
        }
        if (::poll(waiting.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t slot = 0; slot < count; ++slot) {
            if (waiting[slot].revents == 0) continue;
            Descriptor& stream = *streams[which[slot]];
            ssize_t got = ::read(stream.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                stream.reset();
                continue;
            }
            sink(which[slot], ProcessBytes(buffer.begin(), buffer.begin() + got));
        }
    }
}

ProcessEnd end_from_status(int status) {
    if (WIFEXITED(status)) return ProcessEnd{WEXITSTATUS(status), std::nullopt};
    if (WIFSIGNALED(status)) return ProcessEnd{std::nullopt, WTERMSIG(status)};
    return ProcessEnd{};
}

ProcessEnd wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return end_from_status(status);
}

}  // namespace

Result<std::filesystem::path> find_program(const ProcessOptions& options) {
    // A path is taken from the host's current directory, not from the child's working directory.
    if (options.program.find('/') != std::string::npos) {
        std::error_code error;
        auto path = std::filesystem::absolute(options.program, error);
        return error ? std::filesystem::path(options.program) : path;
    }
    if (options.program.empty()) return make_error("program not found");

    std::vector<std::filesystem::path> folders;
    auto new_path = options.variables.find("PATH");
    if (new_path != options.variables.end())
        for (auto& folder : split_path_variable(new_path->second)) folders.emplace_back(folder);
    if (auto own = executable_path()) folders.push_back(own->parent_path());
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) folders.emplace_back(folder);
    if (const char* host_path = std::getenv("PATH"))
        for (auto& folder : split_path_variable(host_path)) folders.emplace_back(folder);

    for (const auto& folder : folders) {
        auto candidate = folder / options.program;
        if (is_program_file(candidate)) return candidate;
    }
    return make_error("program not found");
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    for (auto& folder : split_path_variable(path ? path : "")) {
        auto candidate = std::filesystem::path(folder) / name;
        if (is_program_file(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<ProcessOutput> run_and_collect(const ProcessOptions& options) {
    auto started = VEXU_TRY(spawn(options, Session::Same));
    // The child reads end-of-file from its input at once.
    started.input.reset();

    ProcessOutput result;
    read_outputs(started.output, started.error_output, [&](int stream, ProcessBytes bytes) {
        auto& target = stream == 0 ? result.standard_output : result.standard_error;
        target.insert(target.end(), bytes.begin(), bytes.end());
    });
    result.end = wait_for(started.pid);
    return result;
}

Result<std::uint32_t> start_detached(const ProcessOptions& options) {
    auto started = VEXU_TRY(spawn(options, Session::New));
    return static_cast<std::uint32_t>(started.pid);
}

struct ChildProcess::State {
    pid_t pid = -1;
    std::mutex mutex;
    Descriptor input;    // guarded by mutex
    bool ended = false;  // guarded by mutex: once set, the pid may belong to another process
    std::thread reader;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessOptions& options, ChildEvents events) {
    auto started = VEXU_TRY(spawn(options, Session::Same));

    auto state = std::make_unique<State>();
    state->pid = started.pid;
    state->input = std::move(started.input);
    State* shared = state.get();
    state->reader = std::thread([shared, output = std::move(started.output),
                                 error_output = std::move(started.error_output), events = std::move(events)]() mutable {
        read_outputs(output, error_output, [&](int stream, ProcessBytes bytes) {
            (stream == 0 ? events.on_output : events.on_error_output)(std::move(bytes));
        });
        // Learn that the child has ended without reaping it, so that kill() never signals a reused pid.
        siginfo_t info{};
        while (::waitid(P_PID, shared->pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
            shared->input.reset();
        }
        events.on_end(wait_for(shared->pid));
    });
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess() {
    (void)kill();
    // The last owner may be the reader's own end report; a thread cannot wait for itself.
    if (state_->reader.get_id() == std::this_thread::get_id())
        state_->reader.detach();
    else if (state_->reader.joinable())
        state_->reader.join();
}

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(state_->pid); }

Result<void> ChildProcess::write_input(const ProcessBytes& bytes) {
    std::lock_guard lock(state_->mutex);
    if (!state_->input) return make_error(os_error_text(EPIPE));

    // A child that has closed its input would end the host with SIGPIPE; the signal is held back on this
    // thread and taken away again, so that the write reports EPIPE instead.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
        ssize_t done = ::write(state_->input.get(), bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(done);
    }
    if (failure == EPIPE) {
        timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure != 0) return make_error(os_error_text(failure));
    return {};
}

Result<void> ChildProcess::kill() {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return {};
    if (::kill(state_->pid, SIGKILL) != 0) return make_error(last_os_error_text());
    return {};
}

Result<void> open_with_default_handler(std::string_view address) {
    // The desktop's opener is looked up on the user's PATH, so that a desktop that puts its own first is honoured.
    auto opener = find_on_path("xdg-open");
    if (!opener) return make_error("no default handler: xdg-open is not on PATH");
    ProcessOptions options;
    options.program = opener->string();
    options.arguments = {std::string(address)};
    // The handler it starts (a browser, a mail program) may run for hours; it must not hold our pipes.
    options.streams = StandardStreams::Null;
    auto started = VEXU_TRY(spawn(options, Session::New));
    ProcessEnd end = wait_for(started.pid);
    if (end.code && *end.code == 0) return {};
    return make_error("xdg-open could not open " + std::string(address) +
                      (end.code ? " (exit code " + std::to_string(*end.code) + ")" : " (ended by a signal)"));
}

}  // namespace vexu::platform

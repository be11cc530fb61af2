#include "platform/process_system.h"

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

#include "base/utf8_path.h"
#include "platform/folders.h"
#include "platform/linux/descriptor.h"
#include "platform/os_error.h"

extern char** environ;

namespace vexu::platform {

namespace system {

// The host's ends of a started child's pipes; absent for streams that go to the null device.
struct Child {
    pid_t pid = -1;
    Descriptor input;
    Descriptor output;
    Descriptor error_output;
};

}  // namespace system

namespace {

using system::Child;
using system::Session;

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

std::vector<std::filesystem::path> split_path_variable(std::string_view value) {
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        // An empty entry means the current directory to a shell; a program of ours never searches there.
        if (end > start) folders.push_back(utf8_path(value.substr(start, end - start)));
        start = end + 1;
    }
    return folders;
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

ProcessEnd end_from_status(int status) {
    if (WIFEXITED(status)) return ProcessEnd{WEXITSTATUS(status), std::nullopt};
    if (WIFSIGNALED(status)) return ProcessEnd{std::nullopt, WTERMSIG(status)};
    return ProcessEnd{};
}

}  // namespace

namespace system {

void ChildDeleter::operator()(Child* child) const { delete child; }

Result<ChildPtr> spawn(const std::filesystem::path& program, const ProcessOptions& options, Session session) {
    SpawnActions actions;
    SpawnAttributes attributes;
    ChildPtr started(new Child);
    // The child ends of the pipes stay open here until the child holds its own copies.
    std::array<Descriptor, 3> child_ends;
    if (options.streams == StandardStreams::Pipes) {
        child_ends = VEXU_TRY(make_stream_pipes(*started, make_pipe, make_pipe));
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
        ::posix_spawn(&started->pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (failed != 0) return make_error(os_error_text(failed));
    return started;
}

std::uint32_t process_id(const Child& child) { return static_cast<std::uint32_t>(child.pid); }

void close_input(Child& child) { child.input.reset(); }

Result<void> write_input(Child& child, const std::vector<std::uint8_t>& bytes) {
    if (!child.input) return make_error(os_error_text(EPIPE));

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
        ssize_t done = ::write(child.input.get(), bytes.data() + written, bytes.size() - written);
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

// Whether the child has ended shows only in its outputs' closing here: a program it started that holds them keeps
// the reading going.
void read_outputs(Child& child, ReadUntil, const std::function<void(int, ProcessBytes)>& sink) {
    std::array<Descriptor*, 2> streams{&child.output, &child.error_output};
    std::array<std::uint8_t, 16384> buffer;
    while (child.output || child.error_output) {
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
    child.output.reset();
    child.error_output.reset();
}

void await_end(Child& child) {
    siginfo_t info{};
    while (::waitid(P_PID, child.pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

ProcessEnd wait_for_end(Child& child) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return end_from_status(status);
}

Result<void> kill(Child& child) {
    if (::kill(child.pid, SIGKILL) != 0) return make_error(last_os_error_text());
    return {};
}

bool has_folder_part(std::string_view program) { return program.find('/') != std::string_view::npos; }

std::filesystem::path program_file_name(std::string_view program) { return utf8_path(program); }

bool is_program_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> new_path_folders(const ProcessOptions& options) {
    auto path = options.variables.find("PATH");
    if (path == options.variables.end()) return {};
    return split_path_variable(path->second);
}

// The folder of the running program holds the command interpreter's stand-in.
std::vector<std::filesystem::path> system_program_folders() {
    std::vector<std::filesystem::path> folders;
    if (auto own = executable_path()) folders.push_back(own->parent_path());
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) folders.emplace_back(folder);
    return folders;
}

std::vector<std::filesystem::path> host_path_folders() {
    const char* path = std::getenv("PATH");
    return split_path_variable(path ? path : "");
}

}  // namespace system

Result<void> open_with_default_handler(std::string_view address) {
    // The desktop's opener is looked up on the user's PATH, so that a desktop that puts its own first is honoured.
    auto opener = find_on_path("xdg-open");
    if (!opener) return make_error("no default handler: xdg-open is not on PATH");
    ProcessOptions options;
    options.program = opener->string();
    options.arguments = {std::string(address)};
    // The handler it starts (a browser, a mail program) may run for hours; it must not hold our pipes.
    options.streams = StandardStreams::Null;
    auto child = VEXU_TRY(system::spawn(*opener, options, Session::New));
    ProcessEnd end = system::wait_for_end(*child);
    if (end.code && *end.code == 0) return {};
    return make_error("xdg-open could not open " + std::string(address) +
                      (end.code ? " (exit code " + std::to_string(*end.code) + ")" : " (ended by a signal)"));
}

}  // namespace vexu::platform

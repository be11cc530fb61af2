#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vexu::platform {

using ProcessBytes = std::vector<std::uint8_t>;

// What the new process's environment starts from.
enum class EnvironmentBase {
    Host,   // the host's environment, with `ProcessOptions::variables` added or replaced
    Empty,  // nothing but `ProcessOptions::variables`
};

// Where the new process's standard input, output and error go.
enum class StandardStreams {
    Pipes,  // new pipes whose other ends the host holds
    Null,   // the null device, so nothing the process or its children write can keep the host waiting
};

struct ProcessOptions {
    // A bare name is searched for (find_program); a name with a folder part is used as it is.
    std::string program;
    std::vector<std::string> arguments;
    // The host's current directory when absent.
    std::optional<std::filesystem::path> working_directory;
    EnvironmentBase environment = EnvironmentBase::Host;
    std::map<std::string, std::string> variables;
    StandardStreams streams = StandardStreams::Pipes;
};

// How a process ended: its exit code, or the signal that ended it.
struct ProcessEnd {
    std::optional<std::int32_t> code;
    std::optional<std::int32_t> signal;
};

struct ProcessOutput {
    ProcessEnd end;
    ProcessBytes standard_output;
    ProcessBytes standard_error;
};

// Finds the program file for `options.program`. A bare name is looked for, in this order, in the folders of
// the new process's PATH (only when the options replace PATH or empty the environment), then on Linux the folder
// of the running program (which holds the command interpreter's stand-in), /usr/local/bin, /usr/bin and /bin, on
// Windows the system directory and the Windows directory, and last the folders of the host's PATH. Fails with
// "program not found".
Result<std::filesystem::path> find_program(const ProcessOptions& options);

// The first program file called `name` in the folders of the host's PATH, as a shell finds it. Fails with
// "program not found: `name`".
Result<std::filesystem::path> find_on_path(std::string_view name);

// Starts the process with its input at end-of-file, collects everything it writes to its output and error
// until both are closed, then waits for it to end. On Windows the collecting also ends when the process has ended,
// with what it wrote by then, so that a program it started which inherited the outputs (as cmd's start lets it)
// cannot keep the answer waiting. Fails with "program not found", or with the system's message and
// " (os error N)" when the process cannot be created.
Result<ProcessOutput> run_and_collect(const ProcessOptions& options);

// Starts the process in a session of its own with the streams the options name and does not wait for it; the
// host never learns how it ends. Gives the process id.
Result<std::uint32_t> start_detached(const ProcessOptions& options);

// What a child started with ChildProcess::start reports, each call from the child's own reader thread.
struct ChildEvents {
    std::function<void(ProcessBytes)> on_output;
    std::function<void(ProcessBytes)> on_error_output;
    std::function<void(ProcessEnd)> on_end;  // the last call, after both outputs have been closed
};

// A child whose input stays open for writing and whose output arrives as events while it runs. The child is
// killed, and its reader thread joined, when the object is destroyed before the child has ended.
class ChildProcess {
public:
    static Result<std::unique_ptr<ChildProcess>> start(const ProcessOptions& options, ChildEvents events);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::uint32_t id() const;
    Result<void> write_input(const ProcessBytes& bytes);
    // Ends the child at once. Its end is still reported through on_end.
    Result<void> kill();

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Opens an address (a web link, a mail or telephone address) with the desktop's default handler for it.
Result<void> open_with_default_handler(std::string_view address);

}  // namespace vexu::platform

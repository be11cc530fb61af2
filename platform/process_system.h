#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

// What each system's back end gives the process code that both share (platform/process.cpp): starting a child
// with its streams, reading its outputs, waiting for it, ending it, and the folders and file names the program
// search looks at. Only the platform layer uses it.
namespace vexu::platform::system {

// A detached child gets a session (a process group on Windows) of its own, out of reach of the host's signals.
enum class Session { Same, New };

// A started child as its system holds it: the process and the host's ends of its pipes (none for streams that go
// to the null device). Each back end defines it.
struct Child;
struct ChildDeleter {
    void operator()(Child* child) const;
};
using ChildPtr = std::unique_ptr<Child, ChildDeleter>;

// Makes a new child's three pipes, gives the host's ends to `child` and returns the child's ends (the input's
// reading end, the outputs' writing ends), which the host keeps open until the child holds its own copies.
template <class Owner, class MakeInput, class MakeOutput>
auto make_stream_pipes(Owner& child, MakeInput make_input, MakeOutput make_output)
    -> Result<std::array<decltype(make_input().value().read), 3>> {
    auto input = VEXU_TRY(make_input());
    auto output = VEXU_TRY(make_output());
    auto error_output = VEXU_TRY(make_output());
    child.input = std::move(input.write);
    child.output = std::move(output.read);
    child.error_output = std::move(error_output.read);
    return std::array{std::move(input.read), std::move(output.write), std::move(error_output.write)};
}

// Starts `program`, the file the search found for `options.program`, as the options say.
Result<ChildPtr> spawn(const std::filesystem::path& program, const ProcessOptions& options, Session session);

std::uint32_t process_id(const Child& child);

// Closes the host's end of the child's input, so that the child reads end-of-file. Closing twice does nothing.
void close_input(Child& child);

// Writes all of `bytes` to the child's input; fails with the system's text once the input is closed.
Result<void> write_input(Child& child, const std::vector<std::uint8_t>& bytes);

enum class ReadUntil {
    OutputsClose,
    // Also stops, with what the child wrote by then, once the child itself has ended, where the system can tell
    // (Windows): a program it started that inherited the outputs, as cmd's start lets it, cannot keep the host
    // waiting. Elsewhere the same as OutputsClose.
    OutputsCloseOrChildEnds,
};

// Reads both outputs together on the calling thread, so that a full pipe never stalls the child, and hands each
// piece to `sink` with its stream (0 output, 1 error). Closes the host's ends of both when done.
void read_outputs(Child& child, ReadUntil until, const std::function<void(int, ProcessBytes)>& sink);

// Waits until the child has ended, leaving its end to be collected: until then the system keeps its id for it,
// so that kill never reaches another process that took the id over.
void await_end(Child& child);

// Waits for the child to end and collects how it ended.
ProcessEnd wait_for_end(Child& child);

// Ends the child at once. A child that has just ended is no failure.
Result<void> kill(Child& child);

// The program search. A name with a folder part is used as it is.
bool has_folder_part(std::string_view program);
// The file name looked for in each folder, with the suffix the system gives programs when the name has none.
std::filesystem::path program_file_name(std::string_view program);
bool is_program_file(const std::filesystem::path& path);
// The folders of the PATH that the options give the new process, in order; none when they leave PATH alone.
std::vector<std::filesystem::path> new_path_folders(const ProcessOptions& options);
// The system's own folders of programs, searched after those and before the host's PATH.
std::vector<std::filesystem::path> system_program_folders();
std::vector<std::filesystem::path> host_path_folders();

}  // namespace vexu::platform::system

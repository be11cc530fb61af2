#include "platform/process.h"

#include <mutex>
#include <string>
#include <thread>

#include "base/utf8_path.h"
#include "platform/os_error.h"
#include "platform/process_system.h"

namespace vexu::platform {
namespace {

std::optional<std::filesystem::path> first_program_in(const std::vector<std::filesystem::path>& folders,
                                                      std::string_view program) {
    const std::filesystem::path name = system::program_file_name(program);
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        if (system::is_program_file(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<system::ChildPtr> start(const ProcessOptions& options, system::Session session) {
    auto program = VEXU_TRY(find_program(options));
    return system::spawn(program, options, session);
}

std::string process_named(std::uint32_t id) { return "process " + std::to_string(id); }

}  // namespace

Result<std::filesystem::path> find_program(const ProcessOptions& options) {
    // A name with a folder part is taken from the host's current directory, not from the child's.
    if (system::has_folder_part(options.program)) {
        const std::filesystem::path path = utf8_path(options.program);
        std::error_code error;
        auto absolute = std::filesystem::absolute(path, error);
        return error ? path : absolute;
    }
    // The shell's execute answers the page with this text as it is, so it names no program.
    if (options.program.empty()) return make_error("program not found");

    std::vector<std::filesystem::path> folders = system::new_path_folders(options);
    for (auto& folder : system::system_program_folders()) folders.push_back(std::move(folder));
    for (auto& folder : system::host_path_folders()) folders.push_back(std::move(folder));
    if (auto found = first_program_in(folders, options.program)) return *found;
    return make_error("program not found");
}

Result<std::filesystem::path> find_on_path(std::string_view name) {
    if (!name.empty())
        if (auto found = first_program_in(system::host_path_folders(), name)) return *found;
    return make_error("program not found: `" + std::string(name) + "`");
}

Result<ProcessOutput> run_and_collect(const ProcessOptions& options) {
    auto child = VEXU_TRY(start(options, system::Session::Same));
    // The child reads end-of-file from its input at once.
    system::close_input(*child);

    ProcessOutput result;
    system::read_outputs(*child, system::ReadUntil::OutputsCloseOrChildEnds, [&](int stream, ProcessBytes bytes) {
        auto& target = stream == 0 ? result.standard_output : result.standard_error;
        target.insert(target.end(), bytes.begin(), bytes.end());
    });
    result.end = system::wait_for_end(*child);
    return result;
}

Result<std::uint32_t> start_detached(const ProcessOptions& options) {
    auto child = VEXU_TRY(start(options, system::Session::New));
    return system::process_id(*child);
}

struct ChildProcess::State {
    system::ChildPtr child;
    std::uint32_t id = 0;
    std::mutex mutex;    // guards the child's input and `ended`
    bool ended = false;  // once set, the child's end may have been collected and its id given to another process
    std::thread reader;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessOptions& options, ChildEvents events) {
    auto child = VEXU_TRY(platform::start(options, system::Session::Same));

    auto state = std::make_unique<State>();
    state->id = system::process_id(*child);
    state->child = std::move(child);
    State* shared = state.get();
    state->reader = std::thread([shared, events = std::move(events)] {
        system::read_outputs(*shared->child, system::ReadUntil::OutputsClose, [&](int stream, ProcessBytes bytes) {
            (stream == 0 ? events.on_output : events.on_error_output)(std::move(bytes));
        });
        system::await_end(*shared->child);
        {
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
            system::close_input(*shared->child);
        }
        // The last call: the end report may destroy the ChildProcess, and `shared` with it.
        events.on_end(system::wait_for_end(*shared->child));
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

std::uint32_t ChildProcess::id() const { return state_->id; }

Result<void> ChildProcess::write_input(const ProcessBytes& bytes) {
    std::lock_guard lock(state_->mutex);
    return failing_as("cannot write to the input of " + process_named(state_->id),
                      system::write_input(*state_->child, bytes));
}

Result<void> ChildProcess::kill() {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return {};
    return failing_as("cannot end " + process_named(state_->id), system::kill(*state_->child));
}

}  // namespace vexu::platform

/*
 * Answers the page's shell commands, from the scope check to the reply. `execute` and `spawn` both
 * go through `prepare`, which takes the parsed scope from a cache guarded by a mutex, and both
 * compare the files with their verified state before starting. `execute` then waits on a worker
 * and answers with the collected output, while `spawn` answers with a process id that
 * `stdin_write` and `kill` take later. `open` checks its address against a pattern that
 * `read_settings` may replace. `initialise` must run before `execute` or `open`, since both reach
 * the workers through `services_`.
 */
#include "commands/shell/shell_group.h"

#include "commands/bridge/arguments.h"
#include "commands/path/base_directory.h"
#include "commands/shell/link_script.h"
#include "commands/shell/prepared_run.h"
#include "commands/shell/spawned_children.h"
#include "commands/text_checks.h"
#include "platform/fatal.h"

namespace vexu::commands {
namespace {

// The default open pattern, "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" in ECMAScript's syntax. Its final "."
// is written out as the class it stands for there, any character but a line terminator, since RE2's "." also
// takes a carriage return and the line and paragraph separators.
constexpr std::string_view kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+))[^\n\r\x{2028}\x{2029}]+)";

// The match needs one character beyond the `\w+` part: "tel:12" passes because `\w+` can give the
// 2 back to the final class, while "tel:1" does not.
Pattern default_open_pattern() {
    auto pattern = Pattern::compile(kDefaultOpenPattern);
    // The pattern is a constant of ours; one that does not compile is a fault of this program, not of its input.
    if (!pattern) platform::fatal("the default open pattern does not compile: " + pattern.error().message);
    return std::move(pattern).value();
}

// A missing code or signal is sent as null, so both members are present in the result whichever
// way the program ended.
Json execute_result(const platform::ProcessEnd& end, Json standard_output, Json standard_error) {
    Json result = Json::object();
    result["code"] = end.code ? Json(*end.code) : Json();
    result["signal"] = end.signal ? Json(*end.signal) : Json();
    result["stdout"] = std::move(standard_output);
    result["stderr"] = std::move(standard_error);
    return result;
}

// Checked just before the start, as late as the host can: a verified file changed or swapped since its check
// must not run as if it had passed.
Result<void> still_as_verified(const VerifiedFiles& verified_files, const platform::ProcessOptions& process) {
    // Goes over the program and every argument, not just those a validator marks as verified, and
    // stops at the first failure.
    VEXU_TRY(verified_files.check_unchanged(process.program));
    for (const std::string& argument : process.arguments) VEXU_TRY(verified_files.check_unchanged(argument));
    return {};
}

}  // namespace

ShellGroup::ShellGroup(std::shared_ptr<const VerifiedFiles> verified_files)
    : open_pattern_(default_open_pattern()),
      children_(std::make_shared<SpawnedChildren>()),
      verified_files_(std::move(verified_files)) {}

ShellGroup::~ShellGroup() = default;

std::string ShellGroup::page_script() const { return std::string(link_click_script()); }

// A section without a text under `open` is no error and keeps the current pattern, which is the
// default from the constructor until a setting replaces it.
Result<void> ShellGroup::read_settings(const Json& section) {
    if (!section.is_object() || !section.contains("open") || !section["open"].is_string()) return {};
    const std::string pattern = section["open"].get<std::string>();
    auto compiled = Pattern::compile("^" + pattern + "$");
    if (!compiled)
        return make_error("the shell `open` pattern " + pattern +
                          " is not a valid regular expression: " + compiled.error().message);
    // Assigned only after a successful compile, so a bad setting leaves the earlier pattern in
    // place.
    open_pattern_ = std::move(compiled).value();
    return {};
}

Result<void> ShellGroup::initialise(HostServices& services) {
    // Only the address is kept, so the services must outlive their use by this group.
    services_ = &services;
    return {};
}

// False tells the caller that the command is unknown here and the answer unused. True means that
// the answer is given here or later by a worker task.
bool ShellGroup::handle(Invocation invocation, Answer answer) {
    const std::string& command = invocation.command;
    if (command == "execute")
        execute(invocation, answer);
    else if (command == "spawn")
        spawn(invocation, answer);
    else if (command == "stdin_write")
        stdin_write(invocation, answer);
    else if (command == "kill")
        kill(invocation, answer);
    else if (command == "open")
        open(invocation, answer);
    else
        return false;
    return true;
}

void ShellGroup::on_exit() { children_->end_all(); }

std::string ShellGroup::expand_command(const std::string& command) const {
    // For "$NAME/bin/tool" the slash is at 5, so "$NAME" is looked up; a folder "/data" gives
    // "/data/bin/tool". Without a slash `end` is `npos`, and the whole text is taken as the
    // variable.
    const std::size_t end = command.find('/');
    auto directory = base_directory_from_variable(std::string_view(command).substr(0, end));
    // Before `initialise` there is no identifier to resolve with, so the command stays unchanged.
    if (!directory || !services_) return command;
    auto folder = resolve_base_directory(*directory, services_->identifier());
    if (!folder) return command;
    return folder->string() + (end == std::string::npos ? "" : command.substr(end));
}

Result<std::shared_ptr<const ShellScope>> ShellGroup::scope_for(const Scope& scope) {
    // Both lists go into the key, since a window's own entries and the global ones together make
    // up the parsed scope.
    const std::string key = Json{scope.allow, scope.global_allow}.dump();
    // Held through the read as well, so two threads that bring the same new scope do not both
    // compile its validators. `expand_command` runs under this lock and must not take it again.
    std::lock_guard lock(scopes_mutex_);
    auto found = scopes_.find(key);
    if (found != scopes_.end()) return found->second;

    auto read = read_shell_scope(scope, [this](const std::string& command) { return expand_command(command); });
    // A failure is kept like a success: a malformed scope gives the same error on each later
    // request without being read again. The expanded commands stay as they were at the first read,
    // too.
    Result<std::shared_ptr<const ShellScope>> kept =
        read ? Result<std::shared_ptr<const ShellScope>>(std::make_shared<const ShellScope>(std::move(read).value()))
             : Result<std::shared_ptr<const ShellScope>>(read.take_error());
    scopes_.emplace(key, kept);
    return kept;
}

Result<PreparedRun> ShellGroup::prepare(const Invocation& invocation) {
    auto scope = VEXU_TRY(scope_for(invocation.scope));
    return prepare_run(invocation, *scope);
}

void ShellGroup::execute(const Invocation& invocation, const Answer& answer) {
    auto prepared = prepare(invocation);
    if (!prepared) return answer.fail(prepared.error());

    // The run holds a worker thread from the start of the process to the end of its wait.
    services_->workers().spawn([run = std::move(prepared).value(), verified_files = verified_files_, answer] {
        // Checked inside the task rather than before queueing it, because the file could change
        // while the task waits for a worker.
        if (auto unchanged = still_as_verified(*verified_files, run.process); !unchanged)
            return answer.fail(unchanged.error());
        auto output = platform::run_and_collect(run.process);
        // `fail` is for a run that gave no output object; the program's own exit code travels
        // inside the `ok` result.
        if (!output) return answer.fail(output.error());
        // The program has run by now, so output that is not valid UTF-8 (cmd writes its messages in the console's
        // code page) must not make the run read as a failure: it comes back with U+FFFD for what cannot be read.
        auto text = [&run](const Bytes& bytes) {
            // Each stream is decoded by itself, so one that falls back to UTF-8 does not affect
            // the other.
            auto decoded = run.encoding.decode(bytes);
            return decoded ? std::move(decoded).value()
                           : Json(decode_text(
                                 "UTF-8", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        };
        answer.ok(execute_result(output->end, text(output->standard_output), text(output->standard_error)));
    });
}

void ShellGroup::spawn(const Invocation& invocation, const Answer& answer) {
    auto prepared = prepare(invocation);
    if (!prepared) return answer.fail(prepared.error());
    // Read before the start, so a request with a bad channel leaves no child running that nobody
    // listens to.
    auto channel = Arguments(invocation).channel("onEvent");
    if (!channel) return answer.fail(channel.error());
    if (auto unchanged = still_as_verified(*verified_files_, prepared->process); !unchanged)
        return answer.fail(unchanged.error());

    // Nothing holds the child's events back until the answer is sent, so the page must be ready
    // for events that arrive before the process id.
    auto pid = children_->start(prepared->process, prepared->encoding, std::move(channel).value());
    if (!pid) return answer.fail(pid.error());
    answer.ok(*pid);
}

void ShellGroup::stdin_write(const Invocation& invocation, const Answer& answer) {
    Arguments arguments(invocation);
    auto pid = arguments.required<std::uint32_t>("pid");
    if (!pid) return answer.fail(pid.error());
    auto found = arguments.required_json("buffer");
    if (!found) return answer.fail(found.error());
    const Json* buffer = *found;

    Bytes bytes;
    if (buffer->is_string()) {
        const auto& text = buffer->get_ref<const std::string&>();
        // A text is passed on as the bytes it is stored in, with no line break added.
        bytes.assign(text.begin(), text.end());
    } else if (buffer->is_array() && std::all_of(buffer->begin(), buffer->end(), [](const Json& item) {
                   return item.is_number_unsigned() && item.get<std::uint64_t>() <= 255;
               })) {
        for (const auto& item : *buffer) bytes.push_back(item.get<std::uint8_t>());
    } else {
        return answer.fail(arguments.invalid("buffer", "expected a text or a list of byte values"));
    }
    auto written = children_->write_input(*pid, bytes);
    if (!written) return answer.fail(written.error());
    answer.ok();
}

void ShellGroup::kill(const Invocation& invocation, const Answer& answer) {
    auto pid = Arguments(invocation).required<std::uint32_t>("pid");
    if (!pid) return answer.fail(pid.error());
    // An id that is not among the running children of `spawn` fails here, so the page cannot end
    // other processes by number.
    auto killed = children_->kill(*pid);
    if (!killed) return answer.fail(killed.error());
    answer.ok();
}

void ShellGroup::open(const Invocation& invocation, const Answer& answer) {
    auto path = Arguments(invocation).required<std::string>("path");
    if (!path) return answer.fail(path.error());
    if (auto checked = refuse_nul(*path, argument_named("path")); !checked) return answer.fail(checked.error());
    // The pattern is tested before the task is queued, and the task gets a copy of the very text
    // that passed.
    if (!open_pattern_.search(*path)) return answer.fail("the shell open pattern does not allow opening " + *path);
    services_->workers().spawn([address = *path, answer] {
        auto opened = platform::open_with_default_handler(address);
        if (!opened) return answer.fail(opened.error());
        answer.ok();
    });
}

}  // namespace vexu::commands

#include "commands/shell/prepared_run.h"

#include "commands/bridge/arguments.h"
#include "commands/text_checks.h"

namespace vexu::commands {
namespace {

struct RunOptions {
    bool sidecar = false;
    std::optional<std::string> encoding;
};

// Stores the member `key` of the options object in `target`; a missing or null member leaves it as it is.
template <class T, class Target>
Result<void> read_member(const Arguments& arguments, const Json& object, const char* key, Target& target) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    auto value = convert_json<T>(*found);
    if (!value) return arguments.invalid("options", value.error().message);
    target = std::move(value).value();
    return {};
}

// The members of `options`. A working folder or an environment of the page's choosing could make the started
// program load or run what the page likes (a library to preload, a program that a search finds first), so
// either is refused, given as null too; the page's own request names neither.
Result<RunOptions> read_options(const Arguments& arguments) {
    auto given = VEXU_TRY(arguments.optional_json("options"));
    RunOptions options;
    if (!given) return options;
    const Json& object = *given;
    if (!object.is_object()) return arguments.invalid("options", "invalid type: expected a map");

    if (object.contains("cwd"))
        return arguments.invalid("options", "`cwd` is not accepted: the program starts in the host's own folder");
    if (object.contains("env"))
        return arguments.invalid("options", "`env` is not accepted: the program gets the host's own environment");
    VEXU_TRY(read_member<bool>(arguments, object, "sidecar", options.sidecar));
    VEXU_TRY(read_member<std::string>(arguments, object, "encoding", options.encoding));
    return options;
}

// The program and arguments a match gives; an argument's position is the one it had in the request.
Result<void> refuse_nul_in_match(const ShellMatch& match) {
    VEXU_TRY(refuse_nul(match.command, "the scope entry's command"));
    for (std::size_t position = 0; position < match.arguments.size(); ++position)
        VEXU_TRY(refuse_nul(match.arguments[position], item_at("argument", position)));
    return {};
}

}  // namespace

Result<PreparedRun> prepare_run(const Invocation& invocation, const ShellScope& scope) {
    Arguments arguments(invocation);
    auto program = VEXU_TRY(arguments.required<std::string>("program"));
    VEXU_TRY(refuse_nul(program, argument_named("program")));
    auto requested = VEXU_TRY(arguments.optional_json("args"));
    auto options = VEXU_TRY(read_options(arguments));

    auto match =
        VEXU_TRY(match_shell_scope(scope, ShellRequest{program, requested ? *requested : Json(), options.sidecar}));
    VEXU_TRY(refuse_nul_in_match(match));
    if (match.sidecar)
        return make_error("no companion programs are configured (setting `companionPrograms`): " + program);

    auto encoding = VEXU_TRY(OutputEncoding::from_label(options.encoding));

    platform::ProcessOptions process;
    process.program = std::move(match.command);
    process.arguments = std::move(match.arguments);
    return PreparedRun{std::move(process), std::move(encoding), std::move(match.verified_files)};
}

}  // namespace vexu::commands

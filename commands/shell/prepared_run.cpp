#include "commands/shell/prepared_run.h"

#include "commands/bridge/arguments.h"
#include "commands/text_checks.h"
#include "commands/utf8_path.h"

namespace vexu::commands {
namespace {

struct RunOptions {
    bool sidecar = false;
    std::optional<std::string> cwd;
    platform::EnvironmentBase environment = platform::EnvironmentBase::Host;
    std::map<std::string, std::string> variables;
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

// The members of `options`. `env` null empties the environment, which is not the same as leaving it out.
Result<RunOptions> read_options(const Arguments& arguments) {
    auto given = VEXU_TRY(arguments.optional_json("options"));
    RunOptions options;
    if (!given) return options;
    const Json& object = *given;
    if (!object.is_object()) return arguments.invalid("options", "invalid type: expected a map");

    VEXU_TRY(read_member<bool>(arguments, object, "sidecar", options.sidecar));
    VEXU_TRY(read_member<std::string>(arguments, object, "cwd", options.cwd));
    VEXU_TRY(read_member<std::string>(arguments, object, "encoding", options.encoding));
    if (auto env = object.find("env"); env != object.end()) {
        if (env->is_null()) {
            options.environment = platform::EnvironmentBase::Empty;
        } else {
            auto value = convert_json<std::map<std::string, std::string>>(*env);
            if (!value) return arguments.invalid("options", value.error().message);
            options.variables = std::move(value).value();
        }
    }
    return options;
}

// Every text of the options that reaches the system as a C string.
Result<void> refuse_nul_in_options(const RunOptions& options) {
    if (options.cwd) VEXU_TRY(refuse_nul(*options.cwd, argument_named("cwd")));
    for (const auto& [name, value] : options.variables) {
        VEXU_TRY(refuse_nul(name, "a variable name in `env`"));
        VEXU_TRY(refuse_nul(value, "the value of the variable " + name + " in `env`"));
    }
    return {};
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
    VEXU_TRY(refuse_nul_in_options(options));

    auto match =
        VEXU_TRY(match_shell_scope(scope, ShellRequest{program, requested ? *requested : Json(), options.sidecar}));
    VEXU_TRY(refuse_nul_in_match(match));
    if (match.sidecar)
        return make_error("no companion programs are configured (setting `companionPrograms`): " + program);

    auto encoding = VEXU_TRY(OutputEncoding::from_label(options.encoding));

    platform::ProcessOptions process;
    process.program = std::move(match.command);
    process.arguments = std::move(match.arguments);
    if (options.cwd) process.working_directory = utf8_path(*options.cwd);
    process.environment = options.environment;
    process.variables = std::move(options.variables);
    return PreparedRun{std::move(process), std::move(encoding)};
}

}  // namespace vexu::commands

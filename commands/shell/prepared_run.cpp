#include "commands/shell/prepared_run.h"

#include "commands/bridge/arguments.h"

namespace vexu::commands {
namespace {

struct RunOptions {
    bool sidecar = false;
    std::optional<std::string> cwd;
    platform::EnvironmentBase environment = platform::EnvironmentBase::Host;
    std::map<std::string, std::string> variables;
    std::optional<std::string> encoding;
};

// The members of `options`. `env` null empties the environment, which is not the same as leaving it out.
Result<RunOptions> read_options(const Arguments& arguments) {
    auto given = arguments.optional<Json>("options");
    if (!given) return given.take_error();
    RunOptions options;
    if (!*given) return options;
    const Json& object = **given;
    if (!object.is_object()) return arguments.invalid("options", "invalid type: expected a map");

    auto member = [&](const char* key) -> const Json* {
        auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json* sidecar = member("sidecar")) {
        auto value = convert_json<bool>(*sidecar);
        if (!value) return arguments.invalid("options", value.error().message);
        options.sidecar = *value;
    }
    if (const Json* cwd = member("cwd")) {
        auto value = convert_json<std::string>(*cwd);
        if (!value) return arguments.invalid("options", value.error().message);
        options.cwd = std::move(value).value();
    }
    if (const Json* encoding = member("encoding")) {
        auto value = convert_json<std::string>(*encoding);
        if (!value) return arguments.invalid("options", value.error().message);
        options.encoding = std::move(value).value();
    }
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

}  // namespace

Result<PreparedRun> prepare_run(const Invocation& invocation, const ShellScope& scope) {
    Arguments arguments(invocation);
    auto program = arguments.required<std::string>("program");
    if (!program) return program.take_error();
    auto requested = arguments.optional<Json>("args");
    if (!requested) return requested.take_error();
    auto options = read_options(arguments);
    if (!options) return options.take_error();

    auto match = match_shell_scope(scope, ShellRequest{*program, requested->value_or(Json()), options->sidecar});
    if (!match) return match.take_error();
    if (match->sidecar)
        return make_error("no companion programs are configured (setting `companionPrograms`), so " + *program +
                          " cannot run");

    auto encoding = OutputEncoding::from_label(options->encoding);
    if (!encoding) return encoding.take_error();

    platform::ProcessOptions process;
    process.program = std::move(match->command);
    process.arguments = std::move(match->arguments);
    if (options->cwd) process.working_directory = std::filesystem::path(*options->cwd);
    process.environment = options->environment;
    process.variables = std::move(options->variables);
    return PreparedRun{std::move(process), std::move(encoding).value()};
}

}  // namespace vexu::commands

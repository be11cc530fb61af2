/*
 * Turns the JSON allow lists of a scope into entries, then decides from them whether a request may
 * run and with which arguments. `read_shell_scope` comes first and stops at the first malformed
 * entry or rule, so a scope is read whole or not at all. `match_shell_scope` then picks an entry
 * by name and hands the request's arguments to `apply_rules` or `any_arguments`, where an empty
 * optional means refusal. The command in the result is the entry's; the request's program name
 * serves only for the lookup and the refusal text.
 */
#include "commands/shell/scope.h"

#include <algorithm>

namespace vexu::commands {
namespace {

Result<ArgumentRule> read_rule(const Json& rule) {
    if (rule.is_string()) return ArgumentRule(rule.get<std::string>());
    if (!rule.is_object() || !rule.contains("validator") || !rule["validator"].is_string())
        return make_error("a shell scope argument rule must be a text or an object with a `validator`");
    std::string pattern = rule["validator"].get<std::string>();
    // A `raw` that is missing or not a boolean counts as false, which leaves the anchors on.
    const bool raw = rule.contains("raw") && rule["raw"].is_boolean() && rule["raw"].get<bool>();
    // `search` matches anywhere, so the anchors tie the match to the ends: `\d+` becomes `^\d+$`,
    // which takes "12" but not "a12". With `raw` the same pattern would take both.
    auto expression = Pattern::compile(raw ? pattern : "^" + pattern + "$");
    if (!expression)
        return make_error("the shell scope validator " + pattern +
                          " is not a valid regular expression: " + expression.error().message);
    const bool verified = rule.contains("verified") && rule["verified"].is_boolean() && rule["verified"].get<bool>();
    return ArgumentRule(ArgumentValidator{std::move(pattern), std::move(expression).value(), verified});
}

Result<ShellScopeEntry> read_entry(const Json& entry, const CommandExpander& expand) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
        return make_error("a shell scope entry must be an object with a `name`");
    ShellScopeEntry read;
    read.name = entry["name"].get<std::string>();
    // Read before `cmd`, because only a sidecar entry may go without a command.
    read.sidecar = entry.contains("sidecar") && entry["sidecar"].is_boolean() && entry["sidecar"].get<bool>();
    if (entry.contains("cmd") && entry["cmd"].is_string())
        read.command = expand(entry["cmd"].get<std::string>());
    else if (!read.sidecar)
        return make_error("The shell scope `command` value is required.");

    // An entry without `args` is read like `args: false`.
    const Json arguments = entry.contains("args") ? entry["args"] : Json(false);
    if (arguments.is_boolean()) {
        // False becomes an empty rule list, not `AnyArguments`; `apply_rules` then yields an empty
        // argument list.
        read.arguments =
            arguments.get<bool>() ? ArgumentPolicy(AnyArguments{}) : ArgumentPolicy(std::vector<ArgumentRule>{});
    } else if (arguments.is_array()) {
        std::vector<ArgumentRule> rules;
        for (const auto& rule : arguments) {
            auto read_one = VEXU_TRY(read_rule(rule));
            rules.push_back(std::move(read_one));
        }
        read.arguments = std::move(rules);
    } else {
        return make_error("the shell scope `args` of " + read.name + " must be true, false or a list of rules");
    }
    return read;
}

// The arguments that `rules` give for the request's, or nothing when they refuse them; those that must name
// verified files go to `verified` too.
std::optional<std::vector<std::string>> apply_rules(const std::vector<ArgumentRule>& rules, const Json& requested,
                                                    std::vector<std::string>& verified) {
    // Index 0 is the fixed text of the variant. An empty rule list counts as all fixed.
    const bool all_fixed =
        std::all_of(rules.begin(), rules.end(), [](const ArgumentRule& rule) { return rule.index() == 0; });
    std::vector<std::string> arguments;
    // Null and the empty text both mean that no arguments were given. Fixed rules can still supply
    // theirs: "-n" and "5" give those two arguments, while one validator among them refuses the
    // request.
    if (requested.is_null() || (requested.is_string() && requested.get_ref<const std::string&>().empty())) {
        if (!all_fixed) return std::nullopt;
        for (const auto& rule : rules) arguments.push_back(std::get<std::string>(rule));
        return arguments;
    }
    if (!requested.is_array()) return std::nullopt;
    // The rules drive the loop, and a fixed text wins over what the request has at its position.
    // With the rules "log" and `^\d+$`, the request ["x", "12"] gives ["log", "12"], and ["log"]
    // is refused for lack of a second item.
    for (std::size_t position = 0; position < rules.size(); ++position) {
        if (const auto* fixed = std::get_if<std::string>(&rules[position])) {
            arguments.push_back(*fixed);
            continue;
        }
        const auto& validator = std::get<ArgumentValidator>(rules[position]);
        // The size is tested first, since indexing a constant JSON array past its end is
        // undefined.
        if (position >= requested.size() || !requested[position].is_string()) return std::nullopt;
        const auto& argument = requested[position].get_ref<const std::string&>();
        if (!validator.expression.search(argument)) return std::nullopt;
        // A later rule may still refuse, leaving this list partly filled; the caller drops it
        // then.
        if (validator.verified) verified.push_back(argument);
        arguments.push_back(argument);
    }
    return arguments;
}

// A single text stays one argument and is not split at spaces: "-a -b" arrives as one item. One
// item that is not a text refuses the whole list.
std::optional<std::vector<std::string>> any_arguments(const Json& requested) {
    if (requested.is_null()) return std::vector<std::string>{};
    if (requested.is_string()) return std::vector<std::string>{requested.get<std::string>()};
    if (!requested.is_array()) return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& argument : requested) {
        if (!argument.is_string()) return std::nullopt;
        arguments.push_back(argument.get<std::string>());
    }
    return arguments;
}

}  // namespace

Result<ShellScope> read_shell_scope(const Scope& scope, const CommandExpander& expand) {
    ShellScope read;
    // The order matters because the first entry with a name wins: an entry in `allow` hides one of
    // the same name in `global_allow`.
    for (const auto* list : {&scope.allow, &scope.global_allow}) {
        for (const auto& entry : *list) {
            auto one = VEXU_TRY(read_entry(entry, expand));
            read.entries.push_back(std::move(one));
        }
    }
    return read;
}

Result<ShellMatch> match_shell_scope(const ShellScope& scope, const ShellRequest& request) {
    const auto refused = make_error("program not allowed on the configured shell scope: " + request.program);
    auto entry = std::find_if(scope.entries.begin(), scope.entries.end(),
                              [&](const ShellScopeEntry& candidate) { return candidate.name == request.program; });
    // A differing sidecar flag refuses at once; later entries with the same name are not tried.
    if (entry == scope.entries.end() || entry->sidecar != request.sidecar) return refused;

    std::optional<std::vector<std::string>> arguments;
    std::vector<std::string> verified;
    if (const auto* rules = std::get_if<std::vector<ArgumentRule>>(&entry->arguments))
        arguments = apply_rules(*rules, request.arguments, verified);
    else
        arguments = any_arguments(request.arguments);
    if (!arguments) return refused;
    return ShellMatch{entry->command, *std::move(arguments), entry->sidecar, std::move(verified)};
}

}  // namespace vexu::commands

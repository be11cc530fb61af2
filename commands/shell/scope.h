#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/command_group.h"
#include "commands/shell/pattern.h"

namespace vexu::commands {

// An argument that must match a regular expression, compiled once when the scope is read.
struct ArgumentValidator {
    std::string pattern;  // as written in the scope entry
    Pattern expression;   // anchored at both ends unless the entry asks for a raw one
    // The argument must also name a file whose signature this process verified, and that is still that file.
    bool verified = false;
};

// A fixed text, or a validator for the request's argument at the same position.
using ArgumentRule = std::variant<std::string, ArgumentValidator>;

// What an entry allows as arguments: anything, or exactly its rules (none for an entry that allows none).
struct AnyArguments {};
using ArgumentPolicy = std::variant<AnyArguments, std::vector<ArgumentRule>>;

struct ShellScopeEntry {
    std::string name;
    std::string command;  // with a leading base-directory variable already replaced
    ArgumentPolicy arguments;
    bool sidecar = false;
};

// The entries a command may run: those allowed for the calling window, then the group's global ones.
struct ShellScope {
    std::vector<ShellScopeEntry> entries;
};

// Replaces a leading "$NAME" component of a scope entry's command by the folder it names, when it names one
// that can be resolved; otherwise gives the command unchanged.
using CommandExpander = std::function<std::string(const std::string&)>;

// Reads the allow lists of an invocation's scope. Fails with "The shell scope `command` value is required." for
// an entry without a command that is no companion program, and with a text that names the pattern for a
// validator that does not compile.
Result<ShellScope> read_shell_scope(const Scope& scope, const CommandExpander& expand);

// What a request asks to run.
struct ShellRequest {
    std::string program;
    Json arguments;  // a list of texts, a single text, or null
    bool sidecar = false;
};

// The program and the arguments that a matching entry gives.
struct ShellMatch {
    std::string command;
    std::vector<std::string> arguments;
    bool sidecar = false;
    // The arguments that must name verified files.
    std::vector<std::string> verified_files;
};

// The first entry named `request.program` decides. A missing entry, a sidecar flag that differs from the
// entry's, or arguments the entry's rules refuse fail with the one text the page sees:
// "program not allowed on the configured shell scope: " + program.
Result<ShellMatch> match_shell_scope(const ShellScope& scope, const ShellRequest& request);

}  // namespace vexu::commands

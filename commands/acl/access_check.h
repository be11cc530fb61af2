#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "commands/acl/access_table.h"
#include "commands/command_group.h"

namespace vexu::commands::acl {

// Matches `text` against a glob pattern: "*" is any run of characters, "?" any one character, "[abc]" and
// "[a-z]" one of a set ("[!...]" for its complement); every other character stands for itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The entries that grant `command` to `caller`, or nothing when it is refused: a matching denial wins over
// every grant, and a command without a matching grant is refused.
std::optional<std::vector<const AccessEntry*>> check_access(const AccessTable& table, std::string_view command,
                                                            const Caller& caller);

// The scope lists of the granted entries, together with the global scope of `group`.
Scope resolve_scope(const AccessTable& table, std::string_view group, const std::vector<const AccessEntry*>& entries);

}  // namespace vexu::commands::acl

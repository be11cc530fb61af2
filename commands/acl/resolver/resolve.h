#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// The build step that turns the capability and the groups' permission manifests into the access table that is
// compiled into the program. It runs at build time only; nothing here is part of the program.
namespace vexu::commands::acl::resolver {

using Json = nlohmann::ordered_json;

struct Entry {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    std::vector<std::string> remote_urls;  // remote entries only
    std::optional<std::uint64_t> scope_id;
};

struct ScopeLists {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct ResolvedTable {
    std::map<std::string, std::vector<Entry>> allowed;  // by full command name
    std::map<std::string, std::vector<Entry>> denied;
    std::map<std::uint64_t, ScopeLists> scopes;
    std::map<std::string, ScopeLists> global_scopes;  // by group name
};

// Resolves every grant and denial of `capabilities` through `manifests`. Fails, naming the culprit, on a
// reference to a manifest, permission or command that does not exist, and on sets that include themselves.
Result<ResolvedTable> resolve(const std::vector<Json>& manifests, const std::vector<Json>& capabilities);

// The C++ source of the constant table, defining resolved_access_table().
std::string emit_source(const ResolvedTable& table);

}  // namespace vexu::commands::acl::resolver

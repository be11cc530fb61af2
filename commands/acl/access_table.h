#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexu::commands::acl {

// Where a command's sender lives: a local origin the host serves itself, or somewhere else.
enum class OriginKind { local, remote };

// The caller of a command, as the bridge has identified it.
struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    OriginKind origin_kind = OriginKind::local;
    // The sender's origin address; only remote entries look at it.
    std::string_view origin;
};

// Who one grant or denial of a command applies to.
struct AccessEntry {
    std::span<const std::string_view> windows;   // glob patterns for window labels
    std::span<const std::string_view> webviews;  // glob patterns for web view labels
    OriginKind origin_kind = OriginKind::local;
    std::span<const std::string_view> remote_urls;  // glob patterns for the origin, remote entries only
    std::optional<std::uint64_t> scope_id;
};

struct CommandAccess {
    std::string_view command;  // full name, "plugin:path|join"
    std::span<const AccessEntry> entries;
};

// One scope: values a command may and may not act on, each held as JSON text.
struct ScopeLists {
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct CommandScope {
    std::uint64_t id = 0;
    ScopeLists lists;
};

struct GlobalScope {
    std::string_view group;
    ScopeLists lists;
};

// The resolved access table. Every span is sorted by its key (command name, scope id, group name), so that a
// lookup is a binary search and the table can live in read-only memory.
struct AccessTable {
    std::span<const CommandAccess> allowed;
    std::span<const CommandAccess> denied;
    std::span<const CommandScope> scopes;
    std::span<const GlobalScope> global_scopes;
};

// The table the build resolved from the program's capability.
const AccessTable& resolved_access_table();

}  // namespace vexu::commands::acl

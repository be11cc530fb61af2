/*
 * Turns permission manifests and capabilities into the table of who may run which command. All
 * manifests are registered by prefix first; then each permission of a capability is expanded,
 * through nested default sets if need be, into single allow or deny grants. For each grant an
 * entry is filed under the command's full name, once for local and once for remote callers where
 * the capability covers both. The Resolver holds the manifests and the growing table for the whole
 * run. Errors of meaning come back as a Result, while JSON of the wrong type throws.
 */
#include "commands/acl/resolver/resolve.h"

#include <set>

namespace vexu::commands::acl::resolver {
namespace {

enum class Effect { allow, deny };

// One command that a permission expands to, with its direction; it carries no caller or scope,
// which add_capability supplies.
struct Grant {
    std::string command;  // full name
    Effect effect;
};

struct Manifest {
    std::string prefix;
    std::string group;  // empty for a manifest of sets only
    std::set<std::string> commands;
    // Items with a ":" refer to another manifest by full reference; the others are names within
    // this one.
    std::vector<std::string> default_set;
};

// Permission names use "-" where commands use "_": the command read_file is granted by
// "allow-read-file".
std::string identifier_for(std::string_view command) {
    std::string text(command);
    for (char& c : text)
        if (c == '_') c = '-';
    return text;
}

// A missing key counts as an empty list, but an item that is not a string throws.
std::vector<std::string> strings(const Json& object, const char* key) {
    std::vector<std::string> items;
    if (auto it = object.find(key); it != object.end())
        for (const auto& item : *it) items.push_back(item.get<std::string>());
    return items;
}

// Needs every manifest before the first expand. References inside default sets are looked up only
// on expansion, so the order of the manifests does not matter.
class Resolver {
public:
    Result<void> add_manifest(const Json& json) {
        if (!json.is_object() || !json.contains("prefix")) return make_error("a manifest without \"prefix\"");
        Manifest manifest;
        manifest.prefix = json.at("prefix").get<std::string>();
        manifest.group = json.value("group", std::string());
        for (auto& command : strings(json, "commands")) manifest.commands.insert(command);
        manifest.default_set = strings(json, "default");
        // The group is part of every full command name, so commands without one could not be
        // named.
        if (!manifest.commands.empty() && manifest.group.empty())
            return make_error("manifest " + manifest.prefix + " has commands but no \"group\"");
        if (auto global = json.find("global_scope"); global != json.end())
            table.global_scopes[manifest.group] =
                ScopeLists{strings_json(*global, "allow"), strings_json(*global, "deny")};
        // Copied because the manifest is moved into the map below, while the prefix still serves
        // as the key and in the error message.
        std::string prefix = manifest.prefix;
        if (!manifests_.emplace(prefix, std::move(manifest)).second)
            return make_error("two manifests with the prefix " + prefix);
        return {};
    }

    // Expands a full reference ("core:path:default", "shell:allow-execute") to its commands.
    Result<void> expand(const std::string& reference, std::vector<Grant>& out, std::set<std::string>& open) {
        // Splits at the last colon because prefixes may hold colons themselves:
        // "core:path:default" is the name "default" in the manifest "core:path".
        auto colon = reference.rfind(':');
        if (colon == std::string::npos) return make_error("permission " + reference + " names no manifest");
        auto it = manifests_.find(reference.substr(0, colon));
        if (it == manifests_.end()) return make_error("permission " + reference + " names an unknown manifest");
        return expand_in(it->second, reference.substr(colon + 1), out, open);
    }

    ResolvedTable table;

private:
    static std::vector<Json> strings_json(const Json& object, const char* key) {
        std::vector<Json> items;
        if (auto it = object.find(key); it != object.end())
            for (const auto& item : *it) items.push_back(item);
        return items;
    }

    // Calls expand for items of other manifests and itself for items of its own; `open` goes
    // along, so a cycle is found even when it runs through several manifests.
    Result<void> expand_in(const Manifest& manifest, const std::string& name, std::vector<Grant>& out,
                           std::set<std::string>& open) {
        std::string full = manifest.prefix + ":" + name;
        if (name == "default") {
            // `open` holds the sets now being expanded, so meeting one again means a cycle, which
            // would otherwise recurse without end.
            if (!open.insert(full).second) return make_error("permission set " + full + " includes itself");
            for (const auto& item : manifest.default_set) {
                if (item.find(':') != std::string::npos) {
                    VEXU_TRY(expand(item, out, open));
                } else {
                    VEXU_TRY(expand_in(manifest, item, out, open));
                }
            }
            // Once finished, a set may be met again by another route; only a set inside itself is
            // an error.
            open.erase(full);
            return {};
        }
        for (auto [prefix, effect] : {std::pair{"allow-", Effect::allow}, std::pair{"deny-", Effect::deny}}) {
            std::string_view rest(name);
            if (rest.substr(0, std::string_view(prefix).size()) != prefix) continue;
            rest.remove_prefix(std::string_view(prefix).size());
            for (const auto& command : manifest.commands) {
                if (identifier_for(command) != rest) continue;
                // The name must have the same form as the one looked up at run time. In a manifest
                // with the group "path", "allow-join" gives "plugin:path|join".
                out.push_back(Grant{"plugin:" + manifest.group + "|" + command, effect});
                return {};
            }
        }
        // Reached for a name with neither prefix as well as for an unknown command, so a misspelt
        // permission fails the build instead of granting nothing.
        return make_error("permission " + full + " names no command of its manifest");
    }

    std::map<std::string, Manifest> manifests_;
};

Result<void> add_capability(Resolver& resolver, const Json& capability, std::uint64_t& next_scope_id) {
    // Holds what all permissions of the capability share: the labels and the remote URLs.
    Entry base;
    base.windows = strings(capability, "windows");
    base.webviews = strings(capability, "webviews");
    // True stands for local callers and false for remote ones; each element yields one entry per
    // grant.
    std::vector<bool> kinds;
    // Local callers are covered unless the capability says "local": false.
    if (capability.value("local", true)) kinds.push_back(true);
    if (auto remote = capability.find("remote"); remote != capability.end() && remote->is_object()) {
        base.remote_urls = strings(*remote, "urls");
        // A "remote" object without URLs adds no remote entries.
        if (!base.remote_urls.empty()) kinds.push_back(false);
    }

    for (const auto& permission : capability.at("permissions")) {
        std::string reference;
        Entry entry = base;
        if (permission.is_string()) {
            reference = permission.get<std::string>();
        } else {
            reference = permission.at("identifier").get<std::string>();
            ScopeLists lists;
            if (auto it = permission.find("allow"); it != permission.end()) lists.allow.assign(it->begin(), it->end());
            if (auto it = permission.find("deny"); it != permission.end()) lists.deny.assign(it->begin(), it->end());
            if (!lists.allow.empty() || !lists.deny.empty()) {
                // One id serves every entry this permission expands to, so a set with a scope
                // shares it among all its commands. Permissions with empty lists use up no id.
                entry.scope_id = next_scope_id++;
                resolver.table.scopes.emplace(*entry.scope_id, std::move(lists));
            }
        }
        std::vector<Grant> grants;
        // Starts empty for each permission, since cycles matter only within one expansion.
        std::set<std::string> open;
        VEXU_TRY(resolver.expand(reference, grants, open));
        for (const auto& grant : grants) {
            auto& map = grant.effect == Effect::allow ? resolver.table.allowed : resolver.table.denied;
            for (bool local : kinds) {
                Entry placed = entry;
                placed.local = local;
                // Only remote entries carry URL patterns, as local ones are matched by label
                // alone.
                if (local) placed.remote_urls.clear();
                map[grant.command].push_back(std::move(placed));
            }
        }
    }
    return {};
}

}  // namespace

Result<ResolvedTable> resolve(const std::vector<Json>& manifests, const std::vector<Json>& capabilities) {
    Resolver resolver;
    for (const auto& manifest : manifests) VEXU_TRY(resolver.add_manifest(manifest));
    // Counts on across all capabilities, because their scopes share one table and ids must not
    // repeat.
    std::uint64_t next_scope_id = 1;
    for (const auto& capability : capabilities) VEXU_TRY(add_capability(resolver, capability, next_scope_id));
    // The move is written out because returning a member of a local object would copy it.
    return std::move(resolver.table);
}

}  // namespace vexu::commands::acl::resolver

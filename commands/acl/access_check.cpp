/*
 * Decides whether a caller may run a command and collects the scope values that go with the grant.
 * check_access finds the command by binary search, tests the denials first and then gathers the
 * matching grants. resolve_scope takes those grants and parses their scope lists, adding the
 * global lists of the command's group. Both only read the table and rely on its spans being
 * sorted. The granted entries are returned as pointers into the table, which must therefore
 * outlive them.
 */
#include "commands/acl/access_check.h"

#include <algorithm>

namespace vexu::commands::acl {
namespace {

// Matches one "[...]" set at the start of `pattern` against `c`. Gives the length of the set, or 0 when the
// pattern holds no closing bracket, in which case "[" stands for itself.
std::size_t match_set(std::string_view pattern, char c, bool& matched) {
    std::size_t at = 1;
    bool negated = at < pattern.size() && pattern[at] == '!';
    if (negated) ++at;
    bool found = false;
    // A "]" in first place is a member and not the end, so "[]a]" matches "]" or "a".
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        char low = pattern[at];
        char high = low;
        // A "-" makes a range only with a character on both sides; in "[a-]" it stands for itself.
        // For "[a-c]" the bounds are "a" and "c", and the set's length is 5.
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            high = pattern[at + 2];
            at += 2;
        }
        if (low <= c && c <= high) found = true;
        ++at;
    }
    // `matched` is left alone here, so the caller can go on to treat "[" as a plain character.
    if (at >= pattern.size()) return 0;
    matched = found != negated;
    return at + 1;
}

bool entry_matches(const AccessEntry& entry, const Caller& caller) {
    // Grants for local and remote origins never stand in for each other, whatever the labels.
    if (entry.origin_kind != caller.origin_kind) return false;
    // A remote entry with no URL patterns matches no caller, since none_of is true for an empty
    // list.
    if (entry.origin_kind == OriginKind::remote &&
        std::none_of(entry.remote_urls.begin(), entry.remote_urls.end(),
                     [&](std::string_view url) { return glob_match(url, caller.origin); }))
        return false;
    auto matches = [](std::span<const std::string_view> patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](std::string_view pattern) { return glob_match(pattern, label); });
    };
    // One matching label is enough, so a window pattern covers the web views inside that window.
    // An entry with both lists empty applies to nobody.
    return matches(entry.webviews, caller.webview_label) || matches(entry.windows, caller.window_label);
}

const CommandAccess* find_command(std::span<const CommandAccess> map, std::string_view command) {
    // lower_bound gives the first name not less than the key, which may be a different command or
    // the end, hence the check after it.
    auto it = std::lower_bound(map.begin(), map.end(), command,
                               [](const CommandAccess& item, std::string_view key) { return item.command < key; });
    return it != map.end() && it->command == command ? &*it : nullptr;
}

void append_json(std::vector<Json>& out, std::span<const std::string_view> texts) {
    // The build wrote these texts from parsed JSON, so they always parse.
    for (std::string_view text : texts) out.push_back(Json::parse(text));
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtracking point, the position after the last "*".
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        // "*" is tested before the plain comparison, or a "*" in the text would be matched as one
        // literal character. It starts by covering nothing. No character counts as a separator, so
        // it also runs across "." and "/".
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_text = t;
            continue;
        }
        if (p < pattern.size()) {
            bool matched = false;
            std::size_t length = pattern[p] == '[' ? match_set(pattern.substr(p), text[t], matched) : 0;
            if (length == 0) {
                length = 1;
                matched = pattern[p] == '?' || pattern[p] == text[t];
            }
            if (matched) {
                p += length;
                ++t;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        // Lets the last "*" take one more character and tries the rest again. For "*ab" against
        // "aab", the first try fails at the second "a"; the star then covers one character and
        // "ab" matches. Earlier stars need no retry, because the last one can take up whatever
        // they would.
        p = star;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // With the text used up, what is left of the pattern may only be stars.
    return p == pattern.size();
}

std::optional<std::vector<const AccessEntry*>> check_access(const AccessTable& table, std::string_view command,
                                                            const Caller& caller) {
    if (const CommandAccess* denied = find_command(table.denied, command))
        for (const AccessEntry& entry : denied->entries)
            if (entry_matches(entry, caller)) return std::nullopt;

    const CommandAccess* allowed = find_command(table.allowed, command);
    // Having no entry in the table means refusal, so a command nobody granted needs no denial.
    if (allowed == nullptr) return std::nullopt;
    std::vector<const AccessEntry*> kept;
    for (const AccessEntry& entry : allowed->entries)
        if (entry_matches(entry, caller)) kept.push_back(&entry);
    if (kept.empty()) return std::nullopt;
    return kept;
}

Scope resolve_scope(const AccessTable& table, std::string_view group, const std::vector<const AccessEntry*>& entries) {
    Scope scope;
    for (const AccessEntry* entry : entries) {
        // A grant without a scope adds no values, and the lists of several grants are joined
        // without removing duplicates.
        if (!entry->scope_id) continue;
        auto it = std::lower_bound(table.scopes.begin(), table.scopes.end(), *entry->scope_id,
                                   [](const CommandScope& item, std::uint64_t id) { return item.id < id; });
        if (it == table.scopes.end() || it->id != *entry->scope_id) continue;
        append_json(scope.allow, it->lists.allow);
        append_json(scope.deny, it->lists.deny);
    }
    // The global lists go into fields of their own, so values granted with a permission stay apart
    // from those of the group.
    auto global = std::lower_bound(table.global_scopes.begin(), table.global_scopes.end(), group,
                                   [](const GlobalScope& item, std::string_view key) { return item.group < key; });
    if (global != table.global_scopes.end() && global->group == group) {
        append_json(scope.global_allow, global->lists.allow);
        append_json(scope.global_deny, global->lists.deny);
    }
    return scope;
}

}  // namespace vexu::commands::acl

#include "platform/windows/rules/path_rules.h"

#include "base/text.h"
#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vexu::platform::windows {
namespace {

// MAX_PATH and the longest name a file system entry may have.
constexpr std::size_t max_ordinary_path = 260;
constexpr std::size_t max_name = 255;

constexpr std::u16string_view verbatim_marker = u"\\\\?\\";

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool is_drive(std::u16string_view text) { return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == u':'; }
bool is_bare_drive(std::u16string_view text) { return text.size() == 2 && is_drive(text); }

// Length of the text up to the next separator (both kinds, or only backslashes inside a verbatim prefix).
std::size_t name_length(std::u16string_view text, bool backslash_only) {
    std::size_t n = 0;
    while (n < text.size() && !(backslash_only ? text[n] == u'\\' : is_separator(text[n]))) ++n;
    return n;
}

// Length of "server" or "server\share" at the start of `text`, separators inside it included.
std::size_t server_and_share_length(std::u16string_view text, bool backslash_only) {
    std::size_t n = name_length(text, backslash_only);
    if (n < text.size()) n += 1 + name_length(text.substr(n + 1), backslash_only);
    return n;
}

// How much of `path` is its drive, share or device prefix: "C:", "\\server\share", "\\.\COM1", "\\?\C:",
// "\\?\UNC\server\share" or "\\?\anything". Zero when it has none. Verbatim prefixes are taken only with
// backslashes, as the system reads them.
std::size_t prefix_length(std::u16string_view path) {
    if (path.substr(0, verbatim_marker.size()) == verbatim_marker) {
        std::u16string_view rest = path.substr(verbatim_marker.size());
        if (rest.size() >= 4 && ascii_upper(rest[0]) == u'U' && ascii_upper(rest[1]) == u'N' &&
            ascii_upper(rest[2]) == u'C' && rest[3] == u'\\')
            return verbatim_marker.size() + 4 + server_and_share_length(rest.substr(4), true);
        if (is_drive(rest)) return verbatim_marker.size() + 2;
        return verbatim_marker.size() + name_length(rest, true);
    }
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
        std::u16string_view rest = path.substr(2);
        // "\\.\NAME" names a device; so does "//?/NAME", which the system reads like "\\.\NAME".
        if (rest.size() >= 2 && (rest[0] == u'.' || rest[0] == u'?') && is_separator(rest[1]))
            return 4 + name_length(rest.substr(2), false);
        return 2 + server_and_share_length(rest, false);
    }
    if (is_drive(path)) return 2;
    return 0;
}

// A path taken apart: its prefix, whether a root separator follows it, and its other components in order with
// "." and empty ones left out.
struct Parts {
    std::u16string_view prefix;
    bool rooted = false;
    std::vector<std::u16string_view> components;
};

Parts split(std::u16string_view path) {
    Parts parts;
    std::size_t at = prefix_length(path);
    parts.prefix = path.substr(0, at);
    parts.rooted = at < path.size() && is_separator(path[at]);
    while (at < path.size()) {
        while (at < path.size() && is_separator(path[at])) ++at;
        std::size_t n = name_length(path.substr(at), false);
        std::u16string_view component = path.substr(at, n);
        if (!component.empty() && component != u".") parts.components.push_back(component);
        at += n;
    }
    return parts;
}

bool is_plain_name(std::u16string_view name) {
    constexpr std::u16string_view forbidden = u"<>:\"/\\|?*";
    if (name.empty() || name.size() > max_name || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c < 0x20 || forbidden.find(c) != std::u16string_view::npos) return false;
    return name.back() != u' ' && name.back() != u'.';
}

}  // namespace

std::u16string join(const std::vector<std::u16string>& parts) {
    // Every part ends in a separator, so that the parts read as folders of one another and a part that starts
    // with a root or a drive cannot reset what came before.
    std::u16string whole;
    for (const auto& part : parts) {
        whole += part;
        if (part.empty() || !is_separator(part.back())) whole += u'\\';
    }

    Parts split_whole = split(whole);
    std::vector<std::u16string_view> names;
    for (auto component : split_whole.components) {
        if (component == u"..") {
            if (!names.empty()) names.pop_back();
        } else {
            names.push_back(component);
        }
    }

    std::u16string result(split_whole.prefix);
    if (split_whole.rooted) result += u'\\';
    for (auto name : names) {
        if (!result.empty() && !is_separator(result.back())) result += u'\\';
        result += name;
    }
    result = simplify_verbatim(result);
    return result.empty() ? u"." : result;
}

std::u16string append(std::u16string_view base, std::u16string_view path) {
    if (prefix_length(path) > 0) return std::u16string(path);
    if (!path.empty() && is_separator(path[0])) return std::u16string(base.substr(0, prefix_length(base))) += path;
    std::u16string result(base);
    if (!result.empty() && !is_separator(result.back()) && !is_bare_drive(result)) result += u'\\';
    return result += path;
}

std::u16string rebuild_below_folder(std::u16string_view path) {
    Parts parts = split(path);
    std::u16string result;
    auto add = [&result](std::u16string_view name) {
        if (!result.empty()) result += u'\\';
        result += name;
    };
    if (parts.rooted) add(u"_root_");
    for (auto component : parts.components) add(component == u".." ? u"_up_" : component);
    // A first name such as "C:" (from ".\C:\x") would read as a drive and take the path out of its folder.
    if (prefix_length(result) > 0) result.insert(0, u".\\");
    return result;
}

std::u16string simplify_verbatim(std::u16string_view path) {
    std::u16string_view rest = path.substr(std::min(path.size(), verbatim_marker.size()));
    bool drive_with_root = path.substr(0, verbatim_marker.size()) == verbatim_marker && is_drive(rest) &&
                           rest.size() >= 3 && rest[2] == u'\\';
    if (!drive_with_root || rest.size() > max_ordinary_path) return std::u16string(path);

    // Every name after the root must read the same without the prefix; a trailing backslash leaves an empty
    // last name, which does not.
    std::u16string_view names = rest.substr(3);
    for (std::size_t start = 0; !names.empty();) {
        std::size_t end = names.find(u'\\', start);
        std::u16string_view name = names.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (!is_plain_name(name) || is_reserved_device_name(name)) return std::u16string(path);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return std::u16string(rest);
}

std::u16string normalize(std::u16string_view path) {
    Parts parts = split(path);
    std::vector<std::u16string_view> names;
    for (auto component : parts.components) {
        if (component != u"..") {
            names.push_back(component);
        } else if (!names.empty() && names.back() != u"..") {
            names.pop_back();
        } else if (!parts.rooted) {
            names.push_back(component);
        }
    }
    std::u16string result(parts.prefix);
    for (char16_t& c : result)
        if (c == u'/') c = u'\\';
    if (parts.rooted) result += u'\\';
    for (auto name : names) {
        if (!result.empty() && result.back() != u'\\' && !is_bare_drive(result)) result += u'\\';
        result += name;
    }
    return result.empty() ? u"." : result;
}

bool is_absolute(std::u16string_view path) {
    const std::size_t prefix = prefix_length(path);
    if (prefix == 0) return false;
    // Only a drive needs a root after it; a share, a device or a verbatim prefix names one place already.
    if (!is_drive(path.substr(0, prefix))) return true;
    return prefix < path.size() && is_separator(path[prefix]);
}

namespace {

// Where the components of `path` start, past its prefix and root, and where its last name ends once trailing
// separators are set aside.
struct NameSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

NameSpan names_of(std::u16string_view path) {
    NameSpan span;
    span.start = prefix_length(path);
    while (span.start < path.size() && is_separator(path[span.start])) ++span.start;
    span.end = path.size();
    while (span.end > span.start && is_separator(path[span.end - 1])) --span.end;
    return span;
}

std::size_t last_name_start(std::u16string_view path, NameSpan span) {
    std::size_t at = span.end;
    while (at > span.start && !is_separator(path[at - 1])) --at;
    return at;
}

}  // namespace

std::u16string dirname(std::u16string_view path) {
    NameSpan span = names_of(path);
    std::size_t end = last_name_start(path, span);
    while (end > span.start && is_separator(path[end - 1])) --end;
    if (end == span.start) {
        // Nothing but the prefix and root is left: they are the folder.
        return span.start == 0 ? u"." : std::u16string(path.substr(0, span.start));
    }
    return std::u16string(path.substr(0, end));
}

std::u16string basename(std::u16string_view path, std::u16string_view suffix) {
    NameSpan span = names_of(path);
    std::u16string_view name = path.substr(last_name_start(path, span), span.end - last_name_start(path, span));
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::u16string(name);
}

std::u16string extname(std::u16string_view path) {
    std::u16string name = basename(path);
    // Leading dots belong to the name (".gitignore" has no extension).
    std::size_t first = name.find_first_not_of(u'.');
    std::size_t dot = name.rfind(u'.');
    if (first == std::u16string::npos || dot == std::u16string::npos || dot < first) return u"";
    return name.substr(dot);
}

bool is_reserved_device_name(std::u16string_view name) {
    std::u16string_view stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    std::u16string upper;
    for (char16_t c : stem) upper += ascii_upper(c);

    static constexpr std::array<std::u16string_view, 4> devices{u"AUX", u"NUL", u"PRN", u"CON"};
    for (auto device : devices)
        if (upper == device) return true;
    return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) && upper[3] >= u'1' &&
           upper[3] <= u'9';
}

Result<std::string> path_to_utf8(std::u16string_view path) {
    auto text = utf16_to_utf8(path);
    if (!text) return make_error("path contains invalid UTF-8 characters");
    return *std::move(text);
}

}  // namespace vexu::platform::windows

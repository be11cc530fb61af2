/*
 * Works on paths purely as text: the file system is not consulted, so links are not resolved and a
 * result may name something that does not exist. Joining, resolving and normalizing go through
 * rebuild, which splits a path into components and folds "." and ".." away. The dirname, basename
 * and extname functions search for slashes and dots by index instead and fold nothing. The views
 * that components gives point into the caller's text, which must outlive them.
 */
#include "platform/path_rules.h"

namespace vexu::platform {
namespace {

bool starts_at_root(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The components of `path` in order, with empty ones and "." left out.
std::vector<std::string_view> components(std::string_view path) {
    // "a//./b/" gives "a" and "b".
    std::vector<std::string_view> result;
    while (!path.empty()) {
        std::size_t n = path.find('/');
        std::string_view component = path.substr(0, n);
        if (!component.empty() && component != ".") result.push_back(component);
        // The last component has no slash after it. There n is npos, and n + 1 would wrap to 0,
        // remove nothing and loop forever.
        path.remove_prefix(n == std::string_view::npos ? path.size() : n + 1);
    }
    return result;
}

// What a ".." that finds no name before it does in a relative path.
enum class LeadingParent { Drop, Keep };

// "a/../../b" becomes "../b" with Keep and "b" with Drop, while "/../b" is "/b" with both, since
// nothing lies above the root. A trailing slash is lost, and a relative path that folds to nothing
// becomes ".".
std::string rebuild(std::string_view path, LeadingParent leading) {
    bool rooted = starts_at_root(path);
    std::vector<std::string_view> names;
    for (auto component : components(path)) {
        if (component != "..") {
            names.push_back(component);
        } else if (!names.empty() && names.back() != "..") {
            names.pop_back();
        } else if (!rooted && leading == LeadingParent::Keep) {
            // A kept ".." is not a name that a later one may cancel, so "../.." stays two levels
            // up.
            names.push_back(component);
        }
    }
    std::string result = rooted ? "/" : "";
    for (auto name : names) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += name;
    }
    return result.empty() ? "." : result;
}

}  // namespace

std::string_view path_separator() { return "/"; }
std::string_view path_list_delimiter() { return ":"; }

// {"a", "/b", "..", "c"} is strung together as "a//b/../c/" and gives "a/c". No parts at all give
// ".".
std::string join_paths(const std::vector<std::string>& parts) {
    // Every part ends in a separator, so that the parts read as folders of one another and a part that starts
    // at the root cannot reset what came before.
    std::string whole;
    for (const auto& part : parts) {
        whole += part;
        if (part.empty() || part.back() != '/') whole += '/';
    }
    return rebuild(whole, LeadingParent::Drop);
}

// Only joins and folds nothing: "a" and "../b" give "a/../b". An empty base adds no slash, which
// would otherwise turn a relative path into one from the root.
std::string append_path(std::string_view base, std::string_view path) {
    if (is_absolute_path(path)) return std::string(path);
    std::string result(base);
    if (!result.empty() && result.back() != '/') result += '/';
    return result += path;
}

// Gives a relative path that cannot climb out of the folder it is put in: "/a/../b" becomes
// "_root_/a/_up_/b". The ".." is renamed rather than folded, so the way the path went still shows
// in the result.
std::string path_below_folder(std::string_view path) {
    std::string result = starts_at_root(path) ? "_root_" : "";
    for (auto component : components(path)) {
        if (!result.empty()) result += '/';
        result += component == ".." ? "_up_" : component;
    }
    return result;
}

// An absolute part discards what came before it: from "/w", the parts "a", "/x" and "../y" build
// "/x/../y" and give "/y". The result is absolute only if the current folder or some part is.
std::string resolve_path(std::string_view current_folder, const std::vector<std::string>& parts) {
    std::string whole(current_folder);
    for (const auto& part : parts) {
        if (is_absolute_path(part)) {
            whole = part;
        } else {
            whole += '/';
            whole += part;
        }
    }
    return normalize_path(whole);
}

std::string normalize_path(std::string_view path) { return rebuild(path, LeadingParent::Keep); }

// Slashes at the end and around the cut do not count: "a//b/" gives "a", "/a" gives "/" and "a"
// gives ".".
std::string path_dirname(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t last = path.find_last_not_of('/');
    if (last == std::string_view::npos) return "/";
    std::size_t slash = path.rfind('/', last);
    if (slash == std::string_view::npos) return ".";
    std::size_t end = path.find_last_not_of('/', slash);
    if (end == std::string_view::npos) return "/";
    return std::string(path.substr(0, end + 1));
}

std::string path_basename(std::string_view path, std::string_view suffix) {
    if (path.empty()) return "";
    std::size_t last = path.find_last_not_of('/');
    if (last == std::string_view::npos) return "/";
    std::size_t slash = path.rfind('/', last);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view name = path.substr(start, last + 1 - start);
    // A name that is nothing but the suffix is kept: ".so" stays ".so", while "lib.so" becomes
    // "lib".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string path_extname(std::string_view path) {
    std::string name = path_basename(path);
    // Leading dots belong to the name (".bashrc" has no extension).
    std::size_t first = name.find_first_not_of('.');
    // "a.tar.gz" gives ".gz" and "a." gives ".". In ".bashrc" the last dot comes before the first
    // other character, so there is no extension.
    std::size_t dot = name.rfind('.');
    if (first == std::string::npos || dot == std::string::npos || dot < first) return "";
    return name.substr(dot);
}

bool is_absolute_path(std::string_view path) { return starts_at_root(path); }

}  // namespace vexu::platform

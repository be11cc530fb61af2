#pragma once

#include <string>
#include <string_view>
#include <vector>

// This system's path rules, over UTF-8 text. Each back end writes them for its own system; none of them touches
// the file system.
namespace vexu::platform {

// The separator between path components, and the one between the paths of a PATH-style list.
std::string_view path_separator();
std::string_view path_list_delimiter();

// Joins path parts into one path. Each part is taken as a folder of the next, so a later part that looks absolute
// is added below the earlier ones instead of replacing them. "." and ".." are resolved as the path is rebuilt;
// ".." never climbs above the root or the start of a relative path. The result is "." when nothing is left and
// ends with a separator only when it is the root.
std::string join_paths(const std::vector<std::string>& parts);

// `path` added to `base` as the system adds a path to a folder: an absolute `path` replaces `base`.
std::string append_path(std::string_view base, std::string_view path);

// `path` made relative so that it stays below the folder it is appended to: a root becomes the folder "_root_",
// ".." becomes "_up_" and "." vanishes.
std::string path_below_folder(std::string_view path);

// The absolute path that `parts` name when read in turn from `current_folder`: an absolute part starts afresh.
std::string resolve_path(std::string_view current_folder, const std::vector<std::string>& parts);

// `path` with repeated separators, "." and resolvable ".." removed, and no trailing separator; "." when empty.
std::string normalize_path(std::string_view path);

// The parts of a path as the system's own tools name them: the folder that holds it, its last component
// (without `suffix` when it ends with it), and the extension of that component with its dot.
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view suffix = {});
std::string path_extname(std::string_view path);

bool is_absolute_path(std::string_view path);

}  // namespace vexu::platform

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Windows path rules as plain functions over UTF-16 text, the form in which the system hands paths out. They
// touch no file system, so they build and are tested on every system.
namespace vexu::platform::windows {

// Joins path parts into one path. Each part is taken as a folder of the next, so a later part that looks absolute
// ("/b", "D:\b") is added below the earlier ones instead of replacing them. "." and ".." are resolved as the
// path is rebuilt; ".." never climbs above a root or the start of a relative path. A result that starts with
// "\\?\" and a drive loses that prefix when the shorter form means the same to ordinary file functions. The
// result is "." when nothing is left, and ends with a separator only when it is a bare root such as "C:\".
std::u16string join(const std::vector<std::u16string>& parts);

// `path` added to `base` as the system adds a path to a path: a path with a drive or share prefix replaces
// `base`; one that starts with a separator keeps only the prefix of `base`; any other is added after a
// backslash, which is left out when `base` ends with a separator or is a bare drive ("C:").
std::u16string append(std::u16string_view base, std::u16string_view path);

// `path` made relative so that it stays below the folder it is appended to: prefixes are dropped, a root
// becomes the folder "_root_", ".." becomes "_up_" and "." vanishes.
std::u16string rebuild_below_folder(std::u16string_view path);

// `path` without its "\\?\" prefix when it names a drive path that ordinary file functions read the same
// way; otherwise `path` unchanged.
std::u16string simplify_verbatim(std::u16string_view path);

// `path` with repeated separators, "." and resolvable ".." removed, separators written as backslashes, and no
// trailing separator unless it is a bare root ("C:\", "\"); ".." that finds no name before it stays in a relative
// path and vanishes at a root. "." when nothing is left.
std::u16string normalize(std::u16string_view path);

// Whether `path` names one place whatever the current drive and folder are: a drive with a root ("C:\x"), a
// share or a device or verbatim path. "\x" (the current drive's root) and "C:x" (the current folder of drive C)
// are not.
bool is_absolute(std::u16string_view path);

// The folder that holds `path`: its prefix and root when nothing else is left, "." for a bare name. Trailing
// separators are ignored; the text is kept as written.
std::u16string dirname(std::u16string_view path);

// The last component of `path`, without `suffix` when it ends with it and is longer; empty for a bare root or
// prefix.
std::u16string basename(std::u16string_view path, std::u16string_view suffix = {});

// The extension of the last component with its dot; empty when it has none or when its only dots lead it.
std::u16string extname(std::u16string_view path);

// Whether `name` is one of the device names that every folder holds (CON, NUL, COM1...), compared without case
// and ignoring an extension and trailing spaces or dots.
bool is_reserved_device_name(std::u16string_view name);

// The path as UTF-8 text; fails with "path contains invalid UTF-8 characters" for an unpaired surrogate.
Result<std::string> path_to_utf8(std::u16string_view path);

}  // namespace vexu::platform::windows

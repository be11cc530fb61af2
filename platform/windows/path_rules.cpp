#include "platform/path_rules.h"

#include "base/unicode.h"
#include "platform/windows/rules/path_rules.h"

namespace vexu::platform {
namespace {

// The page's JSON always is valid UTF-8; anything else has its bad sequences replaced.
std::u16string wide(std::string_view text) { return utf8_to_utf16_lossy(text); }

// What comes back was made from UTF-8, so it holds no unpaired surrogate and converts whole.
std::string narrow(std::u16string_view text) { return utf16_to_utf8_lossy(text); }

std::vector<std::u16string> wide_all(const std::vector<std::string>& parts) {
    std::vector<std::u16string> result;
    result.reserve(parts.size());
    for (const auto& part : parts) result.push_back(wide(part));
    return result;
}

}  // namespace

std::string_view path_separator() { return "\\"; }
std::string_view path_list_delimiter() { return ";"; }

std::string join_paths(const std::vector<std::string>& parts) { return narrow(windows::join(wide_all(parts))); }

std::string append_path(std::string_view base, std::string_view path) {
    return narrow(windows::append(wide(base), wide(path)));
}

std::string path_below_folder(std::string_view path) { return narrow(windows::rebuild_below_folder(wide(path))); }

std::string resolve_path(std::string_view current_folder, const std::vector<std::string>& parts) {
    // Each part is added as the system adds a path to a folder, so a part with a drive starts afresh and one that
    // starts with a separator keeps only the drive.
    std::u16string whole = wide(current_folder);
    for (const auto& part : parts) whole = windows::append(whole, wide(part));
    return narrow(windows::normalize(whole));
}

std::string normalize_path(std::string_view path) { return narrow(windows::normalize(wide(path))); }

std::string path_dirname(std::string_view path) { return narrow(windows::dirname(wide(path))); }

std::string path_basename(std::string_view path, std::string_view suffix) {
    return narrow(windows::basename(wide(path), wide(suffix)));
}

std::string path_extname(std::string_view path) { return narrow(windows::extname(wide(path))); }

bool is_absolute_path(std::string_view path) { return windows::is_absolute(wide(path)); }

}  // namespace vexu::platform

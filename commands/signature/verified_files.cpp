#include "commands/signature/verified_files.h"

#include "commands/utf8_path.h"

namespace vexu::commands {

void VerifiedFiles::record(std::string_view path, const platform::FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(utf8_path(path).lexically_normal(), identity);
}

Result<void> VerifiedFiles::check_unchanged(std::string_view path, Unverified unverified) const {
    const std::filesystem::path file = utf8_path(path);
    std::lock_guard lock(mutex_);
    auto found = files_.find(file.lexically_normal());
    if (found == files_.end()) {
        if (unverified == Unverified::passes) return {};
        return make_error("`" + std::string(path) + "` is not a file whose signature was verified");
    }
    auto now = platform::identify_file(file);
    if (now && *now == found->second) return {};
    return make_error("`" + std::string(path) + "` is no longer the file whose signature was verified");
}

}  // namespace vexu::commands

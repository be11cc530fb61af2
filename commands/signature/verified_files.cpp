#include "commands/signature/verified_files.h"

namespace vexu::commands {

void VerifiedFiles::record(const std::filesystem::path& path, const platform::FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(path.lexically_normal(), identity);
}

Result<void> VerifiedFiles::check_unchanged(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path.lexically_normal());
    if (found == files_.end()) return {};
    auto now = platform::identify_file(path);
    if (now && *now == found->second) return {};
    return make_error("`" + path.string() + "` is no longer the file whose signature was verified");
}

}  // namespace vexu::commands

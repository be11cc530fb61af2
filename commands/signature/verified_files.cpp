/*
 * Two maps share one mutex: file key to identity, and normalised path to file key. Recording fills
 * both. Checking identifies the file afresh and looks it up by key; the name matters only when
 * that key is unknown or the file cannot be identified.
 */
#include "commands/signature/verified_files.h"

#include "base/utf8_path.h"

namespace vexu::commands {
namespace {

Result<void> never_verified(std::string_view path, VerifiedFiles::Unverified unverified) {
    if (unverified == VerifiedFiles::Unverified::passes) return {};
    return make_error("`" + std::string(path) + "` is not a file whose signature was verified");
}

}  // namespace

void VerifiedFiles::record(std::string_view path, const platform::FileIdentity& identity) {
    const FileKey key{identity.device, identity.inode};
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(key, identity);
    names_.insert_or_assign(utf8_path(path).lexically_normal(), key);
}

Result<void> VerifiedFiles::check_unchanged(std::string_view path, Unverified unverified) const {
    const std::filesystem::path file = utf8_path(path);
    auto now = platform::identify_file(file);
    std::lock_guard lock(mutex_);
    if (now) {
        auto found = files_.find(FileKey{now->device, now->inode});
        if (found != files_.end() && found->second == *now) return {};
        // A known key whose identity differs skips this return and reaches the final error, as
        // does an unknown file under a recorded name.
        if (found == files_.end() && !names_.contains(file.lexically_normal())) return never_verified(path, unverified);
    } else if (!names_.contains(file.lexically_normal())) {
        return never_verified(path, unverified);
    }
    return make_error("`" + std::string(path) + "` is no longer the file whose signature was verified");
}

}  // namespace vexu::commands

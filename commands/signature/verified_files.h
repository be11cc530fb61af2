#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/file_identity.h"
#include "base/result.h"

namespace vexu::commands {

// The files whose signatures this process has verified, each with the identity it had when it was read. What
// starts programs asks it first, so that a file changed or replaced after its check is never started as checked.
// A file is known by its volume and file number, however a path spells it (another case, a short 8.3 name, a
// "\\?\" prefix); the names it was verified under are kept too, so that another file put under one of them is not
// taken for a file that was never verified.
class VerifiedFiles {
public:
    void record(std::string_view path, const platform::FileIdentity& identity);

    // Fails when `path` names a verified file that has changed since, or names no file, or another one, where a
    // verified file was checked under that name. A path that names no verified file otherwise passes.
    Result<void> check_unchanged(std::string_view path) const;

private:
    using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // volume, file number

    mutable std::mutex mutex_;
    std::map<FileKey, platform::FileIdentity> files_;
    std::map<std::filesystem::path, FileKey> names_;
};

}  // namespace vexu::commands

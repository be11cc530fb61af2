#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/file_identity.h"
#include "base/result.h"

namespace vexu::commands {

// The files whose signatures this process has verified, each with the identity it had when it was read. What
// starts programs asks it first, so that a file changed or replaced after its check is never started as checked.
// Files are named by the page's UTF-8 texts, which both sides turn into a path the same way.
class VerifiedFiles {
public:
    void record(std::string_view path, const platform::FileIdentity& identity);

    // Fails when `path` was verified and no longer names the file that was: replaced, changed, made a link or
    // gone. A path that was never verified passes, unless `unverified` says that it must not.
    enum class Unverified { passes, fails };
    Result<void> check_unchanged(std::string_view path, Unverified unverified = Unverified::passes) const;

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, platform::FileIdentity> files_;
};

}  // namespace vexu::commands

/*
 * Takes a path's identity with lstat, so a link whose target is gone can still be identified.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

#include "base/utf8_path.h"
#include "platform/linux/stat_identity.h"
#include "platform/os_error.h"

namespace vexu::platform {

Result<FileIdentity> identify_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return last_os_failure_of("cannot identify `" + utf8_text(path) + "`");
    return identity_of(status);
}

}  // namespace vexu::platform

#include "platform/file_identity.h"

#include <sys/stat.h>

#include "platform/linux/stat_identity.h"
#include "platform/os_error.h"

namespace vexu::platform {

Result<FileIdentity> identify_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return make_error(last_os_error_text());
    return identity_of(status);
}

}  // namespace vexu::platform

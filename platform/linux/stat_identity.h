/*
 * Condenses a stat result into device, inode, size and the modification and change times.
 */
#pragma once

#include <sys/stat.h>

#include "platform/file_identity.h"

namespace vexu::platform {

inline std::int64_t nanoseconds(const timespec& time) {
    // Widened before multiplying; 2 s and 5 ns give 2,000,000,005.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline FileIdentity identity_of(const struct stat& status) {
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::uint64_t(status.st_size),
                        nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

}  // namespace vexu::platform

#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace vexu::platform {

// What tells one file from another, and one state of a file from a later one: where it lives, its size and when
// its contents and its attributes last changed. A file replaced under the same name, written, or touched in any
// other way no longer has the identity it had.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names itself, a symbolic link included (a link is never followed).
Result<FileIdentity> identify_file(const std::filesystem::path& path);

}  // namespace vexu::platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/result.h"

namespace vexu::platform {

// A file that this process writes and that no other user can have planted or can change: the download of a
// program that is about to be started. While the object lives, no other program that opens the same path this
// way can write it.
class ExclusiveFile {
public:
    virtual ~ExclusiveFile() = default;

    // Writes all of `bytes` at the end of what was written so far.
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    // Reports what the system has to say about the writes once they are done. The file stays held; on Windows the
    // hold then only reads, so that the file can be checked and started while no one else can write, rename or
    // delete it. Nothing more may be written after it.
    virtual Result<void> finish() = 0;
};

// Opens `path` for writing and empties it, or creates it readable and writable by its owner only. The folder must
// exist. Refused, with a text that names the path and the reason, when the name is a symbolic link or anything but
// a regular file, when the file belongs to another user, when others may write it or it has other names, and
// when another program holds it this way; a named pipe is refused at once, never waited on. Other failures carry
// the system's message and " (os error N)".
Result<std::unique_ptr<ExclusiveFile>> open_exclusive_file(const std::filesystem::path& path);

}  // namespace vexu::platform

#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"

namespace vexu::platform {

// A file this process holds open for reading and appending while the object lives. Programs the process starts do
// not inherit it.
class AppendFile {
public:
    virtual ~AppendFile() = default;
};

// Opens `path` for reading and appending, creating it empty when missing. Fails with
// "cannot open `P` for appending: " and the system's message with " (os error N)".
Result<std::unique_ptr<AppendFile>> open_append_file(const std::filesystem::path& path);

}  // namespace vexu::platform

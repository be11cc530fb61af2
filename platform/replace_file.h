#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace vexu::platform {

// Makes `path` hold exactly `data` with `permissions`. The bytes go to a temporary file beside it, reach the disk,
// and only then take the name, so that a crash at any moment leaves either the old file whole or the new one. On
// failure nothing is left behind and the old file is untouched, and the text says "cannot replace `P`: " first.
Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                          std::filesystem::perms permissions);

}  // namespace vexu::platform

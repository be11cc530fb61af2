#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vexu::tools {

struct RetagRequest {
    std::filesystem::path program;
    // Nothing to remove the text that a signed program carries in its signature, so that its slot's text is the
    // program's again.
    std::optional<std::string> text;
    // Where the re-tagged program goes; the program itself is changed when this is empty.
    std::optional<std::filesystem::path> output;
};

// Writes `text` and fill into the attribution slot of a finished program, or into its signature when it is
// signed. Every check runs before anything is written, so a refused request leaves every file as it was.
Result<void> retag(const RetagRequest& request);

}  // namespace vexu::tools

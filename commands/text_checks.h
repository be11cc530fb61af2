#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vexu::commands {

// Refuses a text from the page that holds a NUL character and is to become a path, a program name, an argument,
// an environment entry or a working folder. The system reads each of those only up to the first NUL, so the
// command would otherwise act on a shorter text than the one it was given and report success for it.
// Fails with `what` + " contains a NUL character", where `what` names the value as the page knows it.
inline Result<void> refuse_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') == std::string_view::npos) return {};
    return make_error(std::string(what) + " contains a NUL character");
}

// How those texts name a command's argument: its key in backquotes, "`filePath`".
inline std::string argument_named(std::string_view key) { return "`" + std::string(key) + "`"; }

// How those texts name one text of a list, counted from 0: "the argument at position 2".
inline std::string item_at(std::string_view noun, std::size_t position) {
    return "the " + std::string(noun) + " at position " + std::to_string(position);
}

}  // namespace vexu::commands

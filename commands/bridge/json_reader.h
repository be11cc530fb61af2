#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "commands/command_group.h"

namespace vexu::commands {

// Far deeper than anything the page sends, and shallow enough that the JSON library's recursive walks (copying,
// writing, comparing) stay far from the end of any thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Reads JSON that comes from outside the program. Gives the value, or the reader's own text for why not; text
// that nests arrays and objects deeper than kMaxJsonDepth is refused before it is read.
Result<Json> read_json(std::string_view text);

// Nothing when no array or object in `text` nests deeper than kMaxJsonDepth; otherwise the refusal, which names
// where the first level too many opens. One pass over the text, counting brackets outside strings.
std::optional<Error> nesting_refusal(std::string_view text);

}  // namespace vexu::commands

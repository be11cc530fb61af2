#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_group.h"

namespace vexu::commands {

// True when every byte is printable ASCII (32 to 126) or a tab.
bool is_printable_ascii(std::string_view text);

// The JSON text of `value`. Strings that hold invalid UTF-8 are written with U+FFFD instead of failing.
std::string json_text(const Json& value);

// The essence ("type/subtype", lower case) of a media type with optional parameters, or nothing when `text`
// is not a media type.
std::optional<std::string> media_type_essence(std::string_view text);

}  // namespace vexu::commands

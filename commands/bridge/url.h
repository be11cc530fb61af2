#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexu::commands {

// The parts of an absolute URL that the bridge looks at.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty when the URL has no authority
    std::string path;    // still percent-encoded
};

// Parses an absolute URL ("scheme:" with an optional "//authority"); nothing when it is not one.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace vexu::commands

#pragma once

#include <string>
#include <string_view>

namespace vexu::assets {

// The page's private origin, and the value of Access-Control-Allow-Origin on every answer.
inline constexpr std::string_view kPageOrigin = "page://localhost";

// The request path of an address on the page origin: query and fragment cut off, one trailing "/" removed,
// percent-decoded as UTF-8, then "index.html" when empty and otherwise without its leading "/". An address on
// another origin has an empty path and so also gives "index.html".
std::string request_path(std::string_view url);

// The table key for a candidate path: split at "/" and "\", empty and "." segments dropped, ".." kept as it is
// (no folder is climbed), joined with "/" after a leading "/".
std::string normalise_key(std::string_view candidate);

}  // namespace vexu::assets

#pragma once

#include <string>
#include <string_view>

namespace vexu::commands::upload {

// A response body as text, decoded with the charset that `content_type` names, UTF-8 when it names none or one
// that is not a known label. A byte-order mark decides over the charset. Malformed input becomes U+FFFD.
std::string decode_response_text(std::string_view body, std::string_view content_type);

}  // namespace vexu::commands::upload

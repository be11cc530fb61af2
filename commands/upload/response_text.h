#pragma once

#include <string>
#include <string_view>

namespace vexu::commands::upload {

// A response body as text, decoded with the charset that `content_type` names and UTF-8 when it names none or
// one this decoder does not know. A byte-order mark decides over the charset. Malformed input becomes U+FFFD.
// Known: UTF-8, windows-1252 with its labels (latin1, us-ascii...), UTF-16LE and UTF-16BE.
std::string decode_response_text(std::string_view body, std::string_view content_type);

}  // namespace vexu::commands::upload

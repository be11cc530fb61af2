/*
 * Turns a response body into text in two steps: it first settles on an encoding, then hands the
 * body to the decoder. The content type gives a first choice through its parameters, and the
 * opening bytes of the body can replace it.
 */
#include "commands/upload/response_text.h"

#include <algorithm>

#include "base/text.h"
#include "commands/shell/output_encoding.h"

namespace vexu::commands::upload {
namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // Neither search can fail here, as the text holds at least one character that is not space.
    // For " ab " they find 1 and 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool is_charset(std::string_view name) { return equal_ignoring_ascii_case(name, "charset"); }

// The charset parameter of a media type, or "".
std::string_view charset_of(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        std::size_t next = rest.find(';');
        std::string_view parameter = trim(rest.substr(0, next));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && is_charset(trim(parameter.substr(0, equals)))) {
            std::string_view value = trim(parameter.substr(equals + 1));
            // The size check keeps a lone quote from counting as both ends, where size() - 2 would
            // wrap around.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        // The position in `next` counts from at + 1. In "text/html; a=b; charset=x" the first
        // semicolon is at 9 and `next` is 4, so the search goes on from 9 + 1 + 4 = 14, the second
        // semicolon.
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

}  // namespace

std::string decode_response_text(std::string_view body, std::string_view content_type) {
    std::string encoding = encoding_for_label(charset_of(content_type)).value_or("UTF-8");
    // A byte-order mark decides over the declared charset, as browsers decode.
    if (body.starts_with("\xEF\xBB\xBF"))
        encoding = "UTF-8";
    else if (body.starts_with("\xFE\xFF"))
        encoding = "UTF-16BE";
    else if (body.starts_with("\xFF\xFE"))
        encoding = "UTF-16LE";
    return decode_text(encoding, body);
}

}  // namespace vexu::commands::upload

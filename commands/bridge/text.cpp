/*
 * Checks header text, writes JSON and parses media types. media_type_essence and its helpers
 * consume one string_view from the front, and the result counts only if the whole text is used up.
 */
#include "commands/bridge/text.h"

#include <algorithm>

#include "base/text.h"

namespace vexu::commands {
namespace {

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::size_t token_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n])) ++n;
    return n;
}

void skip_spaces(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Removes one "; name=value" parameter from the front of `text`; false when it is malformed.
bool skip_parameter(std::string_view& text) {
    text.remove_prefix(1);  // ';'
    skip_spaces(text);
    std::size_t name = token_length(text);
    // The length test guards the index: in "; charset" the name runs to the end and no "="
    // follows.
    if (name == 0 || name >= text.size() || text[name] != '=') return false;
    text.remove_prefix(name + 1);
    if (!text.empty() && text.front() == '"') {
        // Starts after the opening quote. A backslash skips two characters, so a final one can
        // push `at` past the end, hence >= below.
        std::size_t at = 1;
        while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        if (at >= text.size()) return false;
        text.remove_prefix(at + 1);
    } else {
        std::size_t value = token_length(text);
        if (value == 0) return false;
        text.remove_prefix(value);
    }
    skip_spaces(text);
    return true;
}

}  // namespace

bool is_printable_ascii(std::string_view text) {
    // Bytes from 128 up fail whether char is signed (negative) or unsigned (above 126).
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::string> media_type_essence(std::string_view text) {
    skip_spaces(text);
    std::size_t type = token_length(text);
    if (type == 0 || type >= text.size() || text[type] != '/') return std::nullopt;
    std::size_t subtype = token_length(text.substr(type + 1));
    if (subtype == 0) return std::nullopt;
    // Copied before the parameters are consumed: "Text/HTML; charset=utf-8" gives "text/html".
    std::string essence = ascii_lowercase(text.substr(0, type + 1 + subtype));
    text.remove_prefix(type + 1 + subtype);
    skip_spaces(text);
    while (!text.empty()) {
        // A trailing ";" without a parameter is refused too.
        if (text.front() != ';' || !skip_parameter(text)) return std::nullopt;
    }
    return essence;
}

}  // namespace vexu::commands

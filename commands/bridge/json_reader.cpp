#include "commands/bridge/json_reader.h"

#include <string>

namespace vexu::commands {

std::optional<Error> nesting_refusal(std::string_view text) {
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (in_string) {
            // A backslash escapes the next character, so an escaped quote does not end the string.
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '\n':
                ++line;
                line_start = at + 1;
                break;
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth)
                    // Worded and placed as the reader words and places its own errors, so that the page sees one
                    // kind of text for every body it cannot have.
                    return make_error("parse error at line " + std::to_string(line) + ", column " +
                                      std::to_string(at - line_start + 1) +
                                      ": syntax error while parsing value - nesting deeper than " +
                                      std::to_string(kMaxJsonDepth) + " levels");
                break;
            case ']':
            case '}':
                // Unbalanced closing brackets are the reader's to report; here they only must not wrap around.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

Result<Json> read_json(std::string_view text) {
    if (auto refusal = nesting_refusal(text)) return std::move(*refusal);
    // The reader throws its parse errors and also an out-of-range error for numbers it cannot hold (1e999);
    // every one of them is a text for the sender, never the end of the program.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return make_error(error.what());
    }
}

}  // namespace vexu::commands

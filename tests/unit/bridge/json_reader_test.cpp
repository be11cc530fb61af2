/*
 * Checks read_json against a table of texts: what it reads must equal what the JSON library reads,
 * and what it refuses must give the exact message. Nesting is allowed up to 512 levels, and a
 * refusal names the line and column of the bracket that opens level 513. Syntax errors and numbers
 * out of range keep the library's own text.
 */
#include "commands/bridge/json_reader.h"

#include <gtest/gtest.h>

namespace vexu::commands {
namespace {

std::string opened(std::size_t depth, char bracket = '[') { return std::string(depth, bracket); }
std::string closed(std::size_t depth, char bracket = ']') { return std::string(depth, bracket); }

// Objects, each the only member "k" of the one around it.
std::string nested_objects(std::size_t depth) {
    std::string text;
    // Adds depth - 1 opening parts, and the final {} is the last level: depth 3 gives
    // {"k":{"k":{}}}. The depth must be at least 1, because depth - 1 wraps around for 0.
    for (std::size_t level = 1; level < depth; ++level) text += R"({"k":)";
    return text + "{}" + closed(depth - 1, '}');
}

std::string too_deep_at(std::size_t line, std::size_t column) {
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": syntax error while parsing value - nesting deeper than 512 levels";
}

struct ReaderCase {
    const char* name;
    std::string text;
    std::string failure;  // empty when the text reads
};

// GoogleTest finds this by argument type, so it must stay in the namespace of ReaderCase. It
// prints the name in place of texts that run to thousands of characters.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class JsonReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(JsonReader, ReadsOrGivesTheReadersText) {
    const auto& c = GetParam();
    auto json = read_json(c.text);
    EXPECT_EQ(json ? "" : json.error().message, c.failure);
    if (json) {
        // What was read is what the library reads from the same text.
        EXPECT_EQ(*json, Json::parse(c.text));
    }
}

// Columns count from 1. Each object level opens with five characters, so 512 levels fill 2560
// columns and the next brace is at 2561. In the mixed case 300 arrays and one object take 305
// characters and 301 levels; 212 more brackets reach level 513 at column 517.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonReader,
    ::testing::Values(
        ReaderCase{"object", R"({"a":[1,{"b":null}]})", ""},
        ReaderCase{"arrays_at_the_limit", opened(512) + closed(512), ""},
        ReaderCase{"objects_at_the_limit", nested_objects(512), ""},
        ReaderCase{"objects_past_the_limit", nested_objects(513), too_deep_at(1, 2561)},
        ReaderCase{"arrays_past_the_limit", opened(513) + closed(513), too_deep_at(1, 513)},
        ReaderCase{"mixed_past_the_limit", opened(300) + R"({"a":)" + opened(300) + closed(300) + "}" + closed(300),
                   too_deep_at(1, 517)},
        ReaderCase{"brackets_inside_a_string_do_not_count", "[\"" + opened(2000) + "\"]", ""},
        ReaderCase{"an_escaped_quote_does_not_end_the_string", R"(["\"[[[[", 1])", ""},
        ReaderCase{"an_escaped_backslash_ends_before_the_quote", "[\"\\\\\"," + opened(512) + closed(512) + "]",
                   too_deep_at(1, 518)},
        ReaderCase{"position_on_a_later_line", "[\n 1,\n  " + opened(512) + closed(512) + "]", too_deep_at(3, 514)},
        ReaderCase{"closing_brackets_first_do_not_hide_depth", "]]]]" + opened(513), too_deep_at(1, 517)},
        ReaderCase{"syntax_error_keeps_the_readers_text", "{",
                   "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing "
                   "object key - unexpected end of input; expected string literal"},
        ReaderCase{"number_too_large", "1e999", "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
        ReaderCase{"number_too_large_inside", R"({"a":[-1E+400]})",
                   "[json.exception.out_of_range.406] number overflow parsing '-1E+400'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands

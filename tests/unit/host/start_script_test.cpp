/*
 * Checks how the start script is built from a template. render_start_script replaces the __RAW_
 * marker with script code as it stands and the __TEMPLATE_ markers with JSON.parse expressions,
 * whose escaping json_parse_expression decides. The tests go from a small template to the escaping
 * of single values, then to the program's own template, and end with the wrapping of page scripts.
 */
#include "host/start_script.h"

#include <gtest/gtest.h>

#include "commands/bridge/start_script.h"

namespace vexu::host {
namespace {

// The name of the system appears twice so that replacing only the first occurrence of a marker
// would fail.
constexpr std::string_view kTemplate =
    "const fn = __RAW_process_ipc_message_fn__;\n"
    "const os = __TEMPLATE_os_name__; const osAgain = __TEMPLATE_os_name__;\n"
    "const fetch = __TEMPLATE_fetch_channel_data_command__;\n"
    "const key = __TEMPLATE_invoke_key__;\n";

TEST(StartScript, EveryMarkerIsReplacedAndEachValueIsAJsonParseExpression) {
    // The channel value itself contains a word in double underscores, which must come through
    // untouched because it is not one of the markers.
    std::string script =
        render_start_script(kTemplate, {"function (m) { return m; }", "linux", "plugin:__HOST_CHANNEL__|fetch", "abc"});
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script,
              "const fn = function (m) { return m; };\n"
              "const os = JSON.parse('\"linux\"'); const osAgain = JSON.parse('\"linux\"');\n"
              "const fetch = JSON.parse('\"plugin:__HOST_CHANNEL__|fetch\"');\n"
              "const key = JSON.parse('\"abc\"');\n");
}

struct EscapeCase {
    const char* name;
    const char* value;
    // The value is escaped twice, first as JSON and then for the single-quoted script string. A
    // backslash becomes two in the JSON and four in the script; a double quote becomes \" and then
    // \\". A single quote means nothing to JSON, so it gains just one backslash.
    const char* expression;
};

class JsonParseExpression : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonParseExpression, SurvivesTheSingleQuotedString) {
    EXPECT_EQ(json_parse_expression(GetParam().value), GetParam().expression);
}

// Keys are drawn from an alphabet that holds characters a script string must escape.
INSTANTIATE_TEST_SUITE_P(Values, JsonParseExpression,
                         testing::Values(EscapeCase{"plain", "plain", R"(JSON.parse('"plain"'))"},
                                         EscapeCase{"single_quote", "it's", R"(JSON.parse('"it\'s"'))"},
                                         EscapeCase{"double_quote", "a\"b", R"(JSON.parse('"a\\"b"'))"},
                                         EscapeCase{"backslash", "back\\slash", R"(JSON.parse('"back\\\\slash"'))"},
                                         EscapeCase{"line_break", "line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
                                         EscapeCase{"line_separator", "sep\xE2\x80\xA8",
                                                    R"(JSON.parse('"sep\u2028"'))"},
                                         EscapeCase{"punctuation", "[]{}@%$#&<>", R"(JSON.parse('"[]{}@%$#&<>"'))"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own template and message function, as embedded from their .js files: every marker is there to
// be filled, and none is left once filled, so an edit of a script that drops or misspells one shows here.
TEST(StartScript, TheBridgeTemplateHasEveryMarkerAndRendersWithoutAny) {
    // Searched before rendering, since a marker missing from the template would otherwise go
    // unnoticed: the checks for leftovers would still pass.
    std::string_view templ = commands::bridge_start_script_template();
    for (std::string_view marker : {"__RAW_process_ipc_message_fn__", "__TEMPLATE_os_name__",
                                    "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__"})
        EXPECT_NE(templ.find(marker), std::string_view::npos) << marker;

    std::string_view function = commands::process_ipc_message_fn();
    std::string script =
        render_start_script(templ, {function, "linux", commands::kFetchChannelDataCommand, "0123456789abcdefghij"});
    // The message function is part of the rendered text, so it must not contain either prefix
    // itself.
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_NE(script.find(function), std::string::npos);
    // Ties the test to the template's own declaration: renaming invokeKey there, or changing the
    // spacing, fails here.
    EXPECT_NE(script.find("const invokeKey = JSON.parse('\"0123456789abcdefghij\"');"), std::string::npos);
}

// Within the function, a let or var of the page script stays local and cannot clash with names
// declared by other scripts.
TEST(StartScript, PageScriptRunsInItsOwnFunctionScope) {
    EXPECT_EQ(wrap_page_script("let x = 1;"), "(function () { let x = 1; })();");
}

}  // namespace
}  // namespace vexu::host

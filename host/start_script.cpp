/*
 * Builds script text by plain substitution: a value is serialised to JSON, quoted as a string
 * literal and put in place of its marker, while the message function goes in as code.
 */
#include "host/start_script.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace vexu::host {
std::string json_parse_expression(std::string_view text) {
    // Bytes that are not valid UTF-8 become U+FFFD here instead of making dump throw.
    std::string json = nlohmann::ordered_json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string expression = "JSON.parse('";
    for (char c : json) {
        switch (c) {
            // The script engine undoes one level of escaping before JSON.parse sees the text, so
            // JSON's own backslashes are doubled: the text a"b is "a\"b" as JSON and "a\\"b"
            // inside the literal.
            case '\\': expression += "\\\\"; break;
            case '\'': expression += "\\'"; break;
            case '\n': expression += "\\n"; break;
            case '\r': expression += "\\r"; break;
            default: expression += c;
        }
    }
    // U+2028 and U+2029 end a line inside an older engine's string literal; JSON text may hold them raw.
    expression = replace_all(std::move(expression), "\xE2\x80\xA8", "\\u2028");
    expression = replace_all(std::move(expression), "\xE2\x80\xA9", "\\u2029");
    expression += "')";
    return expression;
}

std::string render_start_script(std::string_view template_text, const StartScriptValues& values) {
    std::string script(template_text);
    // The replacements run one after another over the whole script, so markers inside the message
    // function are filled by the later steps too.
    script = replace_all(std::move(script), "__RAW_process_ipc_message_fn__", values.process_ipc_message_fn);
    script = replace_all(std::move(script), "__TEMPLATE_os_name__", json_parse_expression(values.os_name));
    script = replace_all(std::move(script), "__TEMPLATE_fetch_channel_data_command__",
                         json_parse_expression(values.fetch_channel_data_command));
    script = replace_all(std::move(script), "__TEMPLATE_invoke_key__", json_parse_expression(values.invoke_key));
    return script;
}

std::string wrap_page_script(std::string_view script) {
    std::string wrapped = "(function () { ";
    wrapped += script;
    wrapped += " })();";
    return wrapped;
}

}  // namespace vexu::host

#pragma once

#include <string>
#include <string_view>

namespace vexu::host {

struct StartScriptValues {
    std::string_view process_ipc_message_fn;  // inserted verbatim
    std::string_view os_name;
    std::string_view fetch_channel_data_command;
    std::string_view invoke_key;
};

// Fills the bridge start script's markers: the message function verbatim, then every occurrence of each value
// marker as a JSON.parse('…') expression holding the value's JSON text.
std::string render_start_script(std::string_view template_text, const StartScriptValues& values);

// `text` as a script expression JSON.parse('…'): its JSON text inside a single-quoted string.
std::string json_parse_expression(std::string_view text);

// A group's page script, run in a function scope of its own.
std::string wrap_page_script(std::string_view script);

}  // namespace vexu::host

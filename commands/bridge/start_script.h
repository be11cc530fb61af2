#pragma once

#include <string>
#include <string_view>

namespace vexu::commands {

// The bridge's page end, with the markers that start-up fills in.
std::string_view bridge_start_script_template();

// The function that turns a command into a request, inserted verbatim into the template.
std::string_view process_ipc_message_fn();

// Run before the bridge start script: tells the page end which window and web view its document runs in.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);

// The command the page end sends to fetch a queued channel payload.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__HOST_CHANNEL__|fetch";

}  // namespace vexu::commands

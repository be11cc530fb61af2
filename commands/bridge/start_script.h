#pragma once

#include <string_view>

namespace vexu::commands {

// The bridge's page end, with the markers that start-up fills in.
std::string_view bridge_start_script_template();

// The function that turns a command into a request, inserted verbatim into the template.
std::string_view process_ipc_message_fn();

// The command the page end sends to fetch a queued channel payload.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__HOST_CHANNEL__|fetch";

}  // namespace vexu::commands

#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "commands/command_group.h"
#include "webview/webview.h"

namespace vexu::commands {

// A command request after the bridge has read and checked it.
struct InvokeRequest {
    std::string command;  // the full name, "plugin:path|join"
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string origin;
    Body body;
    webview::Headers headers;
    std::string invoke_key;
};

enum class WebViewPresence { present, gone };

// Reads one request to the bridge address. Gives the invoke request, or the answer that ends the request
// here: the preflight's, or a refusal with its status and text.
std::variant<webview::Response, InvokeRequest> read_command_request(webview::Request request, WebViewPresence presence);

// The answer that carries a command's outcome back to the page.
webview::Response command_response(const Outcome& outcome);

}  // namespace vexu::commands

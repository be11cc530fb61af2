#include "commands/bridge/start_script.h"

#include "commands/bridge/process_ipc_message.js.h"
#include "commands/bridge/start_script.js.h"
#include "commands/bridge/text.h"

namespace vexu::commands {

// The page end of the bridge. It runs before every document's own scripts; the invoke key stays inside this
// function's scope, where no page script can read it.
std::string_view bridge_start_script_template() { return embedded::bridge_start_script(); }

// Turns a command's arguments into a request body. Raw bytes travel as they are; everything else becomes
// JSON, with maps as objects, byte arrays as arrays of numbers and objects that know their own form replaced
// by it. It runs inside the start script and uses the built-ins that script took before the page's scripts ran.
std::string_view process_ipc_message_fn() { return embedded::process_ipc_message(); }

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
    Json metadata = {{"currentWindow", {{"label", window_label}}}, {"currentWebview", {{"label", webview_label}}}};
    return "Object.defineProperty(window, '__HOST_INTERNALS__', { value: { metadata: " + json_text(metadata) +
           " }, writable: false, configurable: false });";
}

}  // namespace vexu::commands

#pragma once

#include <functional>
#include <memory>

#include "commands/bridge/dispatcher.h"
#include "webview/webview.h"

namespace vexu::commands {

// The scheme of the bridge address; the address itself is this scheme's origin.
inline constexpr std::string_view kBridgeScheme = "ipc";

struct BridgeOptions {
    DispatcherOptions dispatch;
    // The web view of a label, or null when it is gone.
    std::function<std::shared_ptr<webview::WebView>(std::string_view label)> find_webview;
};

// The host end of the command bridge: takes the web view's requests to the bridge address and the texts posted
// to its message port, and answers each command once.
class Bridge {
public:
    explicit Bridge(BridgeOptions options);

    // A request to the bridge address. `respond` is called once, or never for a wrong invoke key.
    void handle_request(webview::Request request, webview::Responder respond) const;

    // A fallback message from the message port. The answer is a script run in the sending web view.
    void handle_message(webview::Message message) const;

private:
    Dispatcher dispatcher_;
    std::function<std::shared_ptr<webview::WebView>(std::string_view label)> find_webview_;
};

}  // namespace vexu::commands

#pragma once

#include <functional>
#include <memory>

#include "webview/webview.h"
#include "webview/webview2/sdk.h"

namespace vexu::webview::webview2 {

// Starts making a WebView2 environment the way CreateCoreWebView2EnvironmentWithOptions does: it fails at once,
// or it calls `done` once, inline or later through the message loop. The program's own factory goes through
// Microsoft's loader to the installed runtime; tests hand over factories of fake environments.
using EnvironmentFactory = std::function<HRESULT(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The event loop of the WebView2 back end, whose web views come from `factory`'s environments.
std::unique_ptr<EventLoop> make_event_loop(EnvironmentFactory factory);

}  // namespace vexu::webview::webview2

#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "base/result.h"
#include "webview/webview.h"
#include "webview/webview2/com.h"

namespace vexu::webview::webview2 {

// The most of a request's body the layer reads; a larger one is refused before any of it is handed on.
inline constexpr std::size_t kMaxRequestBodyBytes = std::size_t(64) << 20;

// A request as the host's handlers take it: method, the address as the runtime gives it, headers and body.
Result<Request> read_request(ICoreWebView2WebResourceRequest* request, std::string label);

// `response` as the runtime takes it.
Result<ComPtr<ICoreWebView2WebResourceResponse>> make_response(ICoreWebView2Environment* environment,
                                                               const Response& response);

// The standard reason phrase of an HTTP status; the runtime wants one that is not empty.
const wchar_t* reason_phrase(int status);

// A request that is waiting for its answer: its event arguments and the deferral that keeps it open.
struct DeferredRequest {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::size_t body_bytes = 0;
};

// Requests whose handler chose not to answer stay open, unanswered. Any document can send such requests, so only
// the latest few are held: once more are held, or their bodies come to more than a few MiB, the oldest is ended
// with status 500, which its sender sees as a failed load. A deferral completed without a response would send the
// request on to the network instead, so that never happens. Loop's thread only.
class UnansweredRequests {
public:
    void hold(ICoreWebView2Environment* environment, DeferredRequest request);

private:
    std::deque<DeferredRequest> held_;
    std::size_t held_bytes_ = 0;
};

// Answers `request` with `response` and lets it go on. Loop's thread only.
void complete(ICoreWebView2Environment* environment, const DeferredRequest& request, const Response& response);

}  // namespace vexu::webview::webview2

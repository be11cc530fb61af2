/*
 * Translates between WebView2's resource request objects and the host's own Request and Response.
 * read_request copies address, method, headers and body out of the event's request; make_response
 * builds the runtime's answer, and complete sets it and releases the deferral. UnansweredRequests
 * keeps deferrals whose answer is withheld and uses complete to end the oldest when its limits are
 * passed.
 */
#include "webview/webview2/resource_request.h"

#include <shlwapi.h>

namespace vexu::webview::webview2 {
namespace {

constexpr std::size_t kHeldUnanswered = 16;
constexpr std::size_t kHeldUnansweredBodyBytes = std::size_t(8) << 20;

// Headers are a best effort: a failure to get the collection or its iterator gives an empty list,
// and one that cannot be read is skipped, without failing the request.
Headers read_headers(ICoreWebView2WebResourceRequest* request) {
    Headers headers;
    ComPtr<ICoreWebView2HttpRequestHeaders> collection;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (FAILED(request->get_Headers(&collection)) || !collection || FAILED(collection->GetIterator(&iterator)) ||
        !iterator)
        return headers;
    BOOL has = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
        CoTaskString name, value;
        if (SUCCEEDED(iterator->GetCurrentHeader(name.out(), value.out())))
            headers.emplace_back(name.utf8(), value.utf8());
        BOOL more = FALSE;
        if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
    return headers;
}

Result<Bytes> read_body(ICoreWebView2WebResourceRequest* request) {
    Bytes body;
    ComPtr<IStream> content;
    // A request without a content stream, such as a plain GET, has an empty body and is no error.
    if (FAILED(request->get_Content(&content)) || !content) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        ULONG read = 0;
        HRESULT result = content->Read(chunk, sizeof chunk, &read);
        if (FAILED(result)) return make_error("cannot read the request's body: " + hresult_text(result));
        // Checked before the chunk is added, so the body never grows past the limit: exactly 64
        // MiB passes, one byte more is refused.
        if (body.size() + read > kMaxRequestBodyBytes)
            return make_error("the request's body is larger than " + std::to_string(kMaxRequestBodyBytes >> 20) +
                              " MiB");
        body.insert(body.end(), chunk, chunk + read);
        // S_FALSE is a success code that may come with the last, short chunk, so the loop ends
        // only after that chunk has been added.
        if (result != S_OK || read == 0) break;
    }
    return body;
}

}  // namespace

Result<Request> read_request(ICoreWebView2WebResourceRequest* request, std::string label) {
    Request incoming;
    CoTaskString uri, method;
    if (FAILED(request->get_Uri(uri.out()))) return make_error("the request has no address");
    incoming.url = uri.utf8();
    // A method that is missing or empty is taken as GET, while a missing address fails the whole
    // request.
    incoming.method = SUCCEEDED(request->get_Method(method.out())) ? method.utf8() : "GET";
    if (incoming.method.empty()) incoming.method = "GET";
    incoming.headers = read_headers(request);
    incoming.body = VEXU_TRY(read_body(request));
    incoming.webview_label = std::move(label);
    return incoming;
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        case 413: return L"Content Too Large";
        case 500: return L"Internal Server Error";
        // Unlisted codes get a rough phrase by range: 302 gives "OK", 418 gives "Error".
        default: return status < 400 ? L"OK" : L"Error";
    }
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> make_response(ICoreWebView2Environment* environment,
                                                               const Response& response) {
    ComPtr<IStream> stream;
    // An empty body leaves the stream null, which the runtime takes as an answer without content.
    if (!response.body.empty()) {
        // A stream of its own copy of the body, which the runtime reads after the handler has returned.
        stream.Attach(::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        if (!stream) return make_error("cannot make a stream of the answer's body");
    }
    std::string headers;
    for (const auto& [name, value] : response.headers) {
        // Separators go between headers only, so the text has no line break at its end.
        if (!headers.empty()) headers += "\r\n";
        headers += name + ": " + value;
    }
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    HRESULT result = environment->CreateWebResourceResponse(
        stream.Get(), response.status, reason_phrase(response.status), to_wide(headers).c_str(), &answer);
    if (FAILED(result) || !answer) return make_error("cannot make the answer: " + hresult_text(result));
    return answer;
}

// The response has to be set before the deferral completes, because completing it lets the runtime
// go on with whatever the event arguments hold by then.
void complete(ICoreWebView2Environment* environment, const DeferredRequest& request, const Response& response) {
    auto answer = make_response(environment, response);
    if (!answer) {
        // Whatever could not be made of the answer, the request must not go on to the network unanswered.
        Response failure{500, {{"Content-Type", "text/plain"}}, {}};
        const std::string text = answer.error().message;
        failure.body.assign(text.begin(), text.end());
        answer = make_response(environment, failure);
    }
    if (answer) request.args->put_Response(answer->Get());
    request.deferral->Complete();
}

// Adds first and trims afterwards, so the newest request is subject to the limits too. A 17th
// request ends the first; one with a body of 9 MiB ends all the older ones and then itself, which
// leaves the queue empty and the byte count at 0.
void UnansweredRequests::hold(ICoreWebView2Environment* environment, DeferredRequest request) {
    held_bytes_ += request.body_bytes;
    held_.push_back(std::move(request));
    while (!held_.empty() && (held_.size() > kHeldUnanswered || held_bytes_ > kHeldUnansweredBodyBytes)) {
        // Completed before it is popped, since complete works on a reference to the queue's front.
        complete(environment, held_.front(), Response{500, {}, {}});
        held_bytes_ -= held_.front().body_bytes;
        held_.pop_front();
    }
}

}  // namespace vexu::webview::webview2

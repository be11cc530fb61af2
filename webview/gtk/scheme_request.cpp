#include "webview/gtk/scheme_request.h"

#include <deque>
#include <vector>

#include "webview/gtk/gobject_ptr.h"
#include "webview/gtk/main_thread.h"
#include "webview/gtk/web_view.h"
#include "webview/webview.h"

namespace vexu::webview::gtk {
namespace {

void collect_header(const char* name, const char* value, gpointer headers) {
    static_cast<Headers*>(headers)->emplace_back(name, value);
}

Bytes read_body(WebKitURISchemeRequest* request) {
    Bytes body;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        gsize read = 0;
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &read, nullptr, nullptr)) break;
        body.insert(body.end(), chunk, chunk + read);
        if (read < sizeof chunk) break;
    }
    return body;
}

std::string sender_label(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr) return {};
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "vexu-webview-label"));
    return label != nullptr ? label : "";
}

void finish(WebKitURISchemeRequest* request, const Response& response) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Script only sees a type that is also a header, but WebKit sniffs and decodes by this one.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Requests whose handler chose not to answer stay open, unanswered. Any document can send such requests, so
// only the request itself is kept, which is all that holding its load open takes, and only the latest few: once
// more are held, or their bodies (which the request keeps) come to more than a few MiB, the oldest is ended with
// an error, which its sender sees as a failed load. Senders that hold the invoke key never get here, so the
// page's own commands are not among them. Main thread only.
constexpr std::size_t kHeldUnanswered = 16;
constexpr std::size_t kHeldUnansweredBodyBytes = std::size_t(8) << 20;

struct UnansweredRequest {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::size_t body_bytes = 0;
};

void park_unanswered(UnansweredRequest parked) {
    static std::deque<UnansweredRequest> held;
    static std::size_t held_bytes = 0;
    held_bytes += parked.body_bytes;
    held.push_back(std::move(parked));
    while (!held.empty() && (held.size() > kHeldUnanswered || held_bytes > kHeldUnansweredBodyBytes)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
        webkit_uri_scheme_request_finish_error(held.front().request.get(), error);
        g_error_free(error);
        held_bytes -= held.front().body_bytes;
        held.pop_front();
    }
}

// Holds the request until it is answered; parks it when the last responder goes without answering.
struct PendingRequest {
    PendingRequest(GObjectPtr<WebKitURISchemeRequest> held, std::size_t body_bytes)
        : request(std::move(held)), body_bytes(body_bytes) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    GObjectPtr<WebKitURISchemeRequest> request;
    std::size_t body_bytes;
    bool answered = false;
    ~PendingRequest() {
        if (answered) return;
        // The last responder may go on any thread; the parked requests belong to the main thread.
        run_on_main([parked = UnansweredRequest{std::move(request), body_bytes}]() mutable {
            park_unanswered(std::move(parked));
        });
    }
};

}  // namespace

void handle_scheme_request(WebKitURISchemeRequest* request, gpointer handler) {
    Request incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(headers, collect_header, &incoming.headers);
    incoming.body = read_body(request);
    incoming.webview_label = sender_label(request);

    auto pending =
        std::make_shared<PendingRequest>(GObjectPtr<WebKitURISchemeRequest>::ref(request), incoming.body.size());
    Responder responder([pending](Response response) {
        // Finished on the main thread only: WebKit does not document finishing from other threads.
        run_on_main([pending, response = std::move(response)] {
            // A command's answer comes after what its channel sent, which waits in the sender's script queue.
            if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(pending->request.get()))
                if (GtkWebView* owner = GtkWebView::showing(view)) owner->flush_scripts_now();
            pending->answered = true;
            finish(pending->request.get(), response);
        });
    });
    (*static_cast<SchemeHandler*>(handler))(std::move(incoming), std::move(responder));
}

}  // namespace vexu::webview::gtk

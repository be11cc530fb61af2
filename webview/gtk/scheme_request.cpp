#include "webview/gtk/scheme_request.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <string>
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

constexpr std::size_t kMaxBodyBytes = kMaxRequestBodyBytes;
constexpr std::size_t kReadPiece = std::size_t(64) << 10;

// Answers a request to one of the host's schemes once its body has been read.
void dispatch(WebKitURISchemeRequest* request, Request incoming, const SchemeHandler& handler) {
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
    handler(std::move(incoming), std::move(responder));
}

void refuse_large_body(WebKitURISchemeRequest* request) { finish(request, body_too_large_response()); }

// A request whose body is being read. The body is read a piece at a time, and a large one over several turns of
// the main loop, so that however large a body a document sends, the window goes on answering meanwhile. It is read into
// the buffer that then moves on as the request's body, never copied whole; only a piece read while the buffer was full,
// which grows it, is copied in. Reading into the spare first keeps a body that ends where the buffer does from doubling
// it.
struct BodyRead {
    GObjectPtr<WebKitURISchemeRequest> request;
    GObjectPtr<GInputStream> stream;
    Request incoming;
    SchemeHandler handler;
    std::size_t length = 0;
    bool into_spare = false;
    std::array<std::uint8_t, kReadPiece> spare{};
};

// Pieces taken at once while the stream has them ready, before the main loop gets its turn again: the page's own
// bodies are read whole at once, a huge one a MiB a turn.
constexpr int kPiecesPerTurn = 16;

// Where the next piece goes, and how much of it may come.
struct PieceTarget {
    std::uint8_t* into = nullptr;
    std::size_t wanted = 0;
};

PieceTarget next_target(BodyRead& read) {
    Bytes& body = read.incoming.body;
    const std::size_t room = body.size() - read.length;
    read.into_spare = room == 0;
    // One byte past the limit is enough to know that the body is too large.
    return {read.into_spare ? read.spare.data() : body.data() + read.length,
            std::min(read.into_spare ? kReadPiece : room, kMaxBodyBytes + 1 - read.length)};
}

// Takes a piece of `count` bytes read where next_target() said. False when the body has ended.
bool take_piece(BodyRead& read, std::size_t count) {
    Bytes& body = read.incoming.body;
    if (count == 0) {
        body.resize(read.length);
        return false;
    }
    if (read.into_spare) {
        body.resize(std::max(read.length + count, body.size() * 2));
        std::copy_n(read.spare.begin(), count, body.begin() + static_cast<std::ptrdiff_t>(read.length));
    }
    read.length += count;
    return true;
}

void fail_read(BodyRead& read, GError* error) {
    webkit_uri_scheme_request_finish_error(read.request.get(), error);
    g_error_free(error);
}

void read_body(std::unique_ptr<BodyRead> read);

void on_piece_read(GObject* stream, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
    if (count < 0) return fail_read(*read, error);
    if (!take_piece(*read, static_cast<std::size_t>(count))) {
        dispatch(read->request.get(), std::move(read->incoming), read->handler);
        return;
    }
    read_body(std::move(read));
}

void read_body(std::unique_ptr<BodyRead> read) {
    GInputStream* stream = read->stream.get();
    GPollableInputStream* ready =
        G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))
            ? G_POLLABLE_INPUT_STREAM(stream)
            : nullptr;
    for (int piece = 0;; ++piece) {
        if (read->length > kMaxBodyBytes) {
            refuse_large_body(read->request.get());
            return;
        }
        const PieceTarget target = next_target(*read);
        if (ready != nullptr && piece < kPiecesPerTurn) {
            GError* error = nullptr;
            const gssize count =
                g_pollable_input_stream_read_nonblocking(ready, target.into, target.wanted, nullptr, &error);
            if (count >= 0) {
                if (take_piece(*read, static_cast<std::size_t>(count))) continue;
                dispatch(read->request.get(), std::move(read->incoming), read->handler);
                return;
            }
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return fail_read(*read, error);
            g_error_free(error);
        }
        g_input_stream_read_async(stream, target.into, target.wanted, G_PRIORITY_DEFAULT, nullptr, on_piece_read,
                                  read.release());
        return;
    }
}

}  // namespace

void handle_scheme_request(WebKitURISchemeRequest* request, gpointer handler) {
    Request incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(headers, collect_header, &incoming.headers);
    incoming.webview_label = sender_label(request);

    const auto& scheme_handler = *static_cast<SchemeHandler*>(handler);
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        dispatch(request, std::move(incoming), scheme_handler);
        return;
    }
    read_body(std::make_unique<BodyRead>(BodyRead{GObjectPtr<WebKitURISchemeRequest>::ref(request), std::move(stream),
                                                  std::move(incoming), scheme_handler}));
}

}  // namespace vexu::webview::gtk

/*
 * Runs a TLS server on a loopback port and builds handlers for both ordinary and deliberately
 * broken answers. Each route's handler is wrapped so that the request is copied into a log before
 * it is answered; a mutex guards that log, because handlers run on the server's threads. Starting
 * binds the port and then hands the server to a background runner, and stopping opens the stall
 * gate before it drops the runner. Handlers that stream a body share one constant copy of it,
 * since httplib asks for the bytes after the handler has returned.
 */
#include "tests/support/net/https_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vexu::testing::net {

// httplib compares header names without case; when a header is repeated, this gives just one of
// its values.
std::string ReceivedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void Gate::open() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers both a gate opened before the wait and a wakeup without cause. Nothing
    // closes the gate again, so later waits pass straight through.
    opened_.wait(lock, [this] { return open_; });
}

// `identity_` is declared before `server_`, so it is in place when its raw pointers are passed on,
// and it is destroyed after the server. Swapping the two members would break both.
HttpsServer::HttpsServer(ServerIdentity identity)
    : identity_(std::move(identity)), server_(identity_.certificate.get(), identity_.key.get()) {
    if (!server_.is_valid()) {
        std::fprintf(stderr, "test HTTPS server: the TLS context could not be set up\n");
        std::abort();
    }
    // A client that keeps a connection open must not hold up stop() for long.
    server_.set_keep_alive_timeout(1);
    // An answer's head and its body are separate writes: under Nagle's algorithm the body would wait for the
    // head's acknowledgement, which the client, having nothing to send, delays by up to 40 ms.
    server_.set_tcp_nodelay(true);
}

HttpsServer::~HttpsServer() { stop(); }

Handler HttpsServer::recorded(Handler handler) {
    return [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        {
            // The lock ends before the handler runs, so a slow handler holds up neither requests()
            // nor the recording of other requests.
            std::lock_guard lock(mutex_);
            requests_.push_back(ReceivedRequest{request.method, request.target, request.headers, request.body});
        }
        handler(request, response);
    };
}

void HttpsServer::get(const std::string& path, Handler handler) { server_.Get(path, recorded(std::move(handler))); }

void HttpsServer::post(const std::string& path, Handler handler) { server_.Post(path, recorded(std::move(handler))); }

void HttpsServer::start() {
    // Binding happens here and not on the server's thread, so port() and url() are right as soon
    // as start() returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        std::fprintf(stderr, "test HTTPS server: cannot bind a loopback port\n");
        std::abort();
    }
    // Returns once the server is listening, so a test may connect straight away.
    running_.emplace(server_);
}

void HttpsServer::stop() {
    // A stalled answer blocks one of the server's threads, and dropping the runner waits for those
    // threads; the gate has to open first. A handler that waits on some other gate needs the test
    // to open it. A second call changes nothing.
    stall_gate_.open();
    running_.reset();
}

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Handler serve_body(std::string body, std::string content_type, std::size_t piece) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [shared, content_type, piece](const httplib::Request&, httplib::Response& response) {
        // A provider of length 0 is never asked for anything, and the answer then never ends.
        if (shared->empty()) return response.set_content("", content_type);
        response.set_content_provider(
            shared->size(), content_type,
            [shared, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // `offset` is how much has been written so far. A body of 40000 bytes in pieces of
                // 16384 goes out as 16384, 16384 and 7232.
                return sink.write(shared->data() + offset, std::min({piece, length, shared->size() - offset}));
            });
    };
}

Handler serve_chunked(std::string body, std::size_t piece) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    return [shared, piece](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [shared, piece](std::size_t offset, httplib::DataSink& sink) {
                // The end takes a call of its own: 2500 bytes in pieces of 1000 go out as 1000,
                // 1000 and 500, and the fourth call finishes the answer. An empty body finishes on
                // the first.
                if (offset >= shared->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(shared->data() + offset, std::min(piece, shared->size() - offset));
            });
    };
}

// The cut shows only when `sent` is shorter than `declared_length`: with 10 bytes sent of 100
// declared, the first call writes 10 and the second, at offset 10, gives up.
Handler serve_cut(std::string sent, std::size_t declared_length) {
    auto shared = std::make_shared<const std::string>(std::move(sent));
    return [shared, declared_length](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(declared_length, "application/octet-stream",
                                      [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Returning false makes the server close the connection.
                                          if (offset >= shared->size()) return false;
                                          return sink.write(shared->data() + offset, shared->size() - offset);
                                      });
    };
}

Handler serve_redirect(std::string location, int status) {
    return [location, status](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
    };
}

Handler serve_status(int status, std::string body, std::string content_type) {
    return [status, body, content_type](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, content_type);
    };
}

Handler serve_stalled(std::string body, Gate& gate) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    // `gate` is held by reference, so it must outlive the server's use of this handler; the body
    // is shared and needs no such care.
    return [shared, &gate](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(shared->size(), "application/octet-stream",
                                      [shared, &gate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // The first write stops exactly at `half`, so the next
                                          // call arrives with that offset and waits. Of 7 bytes, 3
                                          // go out before the gate and 4 after it; with a single
                                          // byte `half` is 0 and the wait comes before anything of
                                          // the body is sent.
                                          std::size_t half = shared->size() / 2;
                                          if (offset == half) gate.wait();
                                          std::size_t end = offset < half ? half : shared->size();
                                          return sink.write(shared->data() + offset, std::min(length, end - offset));
                                      });
    };
}

}  // namespace vexu::testing::net

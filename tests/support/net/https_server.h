#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/support/net/background_server.h"
#include "tests/support/net/test_ca.h"

// A loopback HTTPS server for tests, with the behaviours a download must cope with: redirects, chunked bodies,
// stalls, connections cut mid-body and error answers.
namespace vexu::testing::net {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;  // with the query
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const;  // "" when absent
    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
};

// Holds stalled answers until the test, or the server's stop, opens it.
class Gate {
public:
    void open();
    // Waits until the gate is open. Returns at once once it is.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class HttpsServer {
public:
    // Serves with `identity`; start() begins listening on 127.0.0.1 at a port of the system's choosing.
    explicit HttpsServer(ServerIdentity identity);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Routes; register them before start(). Every request that reaches a route is recorded.
    void get(const std::string& path, Handler handler);
    void post(const std::string& path, Handler handler);

    void start();
    // Opens the stall gate, stops listening and joins the server's threads. Called by the destructor too.
    void stop();

    int port() const { return port_; }
    // "https://" + host + ":" + port + path.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    std::vector<ReceivedRequest> requests() const;
    Gate& stall_gate() { return stall_gate_; }

private:
    Handler recorded(Handler handler);

    ServerIdentity identity_;
    httplib::SSLServer server_;
    std::optional<BackgroundServer> running_;
    int port_ = -1;
    Gate stall_gate_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
};

// Ready-made answers.

// `body` with a Content-Length header, written `piece` bytes at a time.
Handler serve_body(std::string body, std::string content_type = "application/octet-stream", std::size_t piece = 16384);
// `body` in chunked transfer encoding, without Content-Length, one chunk per `piece` bytes.
Handler serve_chunked(std::string body, std::size_t piece = 1000);
// Declares `declared_length` bytes, sends `sent`, then closes the connection.
Handler serve_cut(std::string sent, std::size_t declared_length);
// A redirect answer with the given status to `location`.
Handler serve_redirect(std::string location, int status = 302);
// An answer with `status` and `body`.
Handler serve_status(int status, std::string body, std::string content_type = "text/plain");
// Declares `body`'s length, sends its first half, then waits at `gate` before sending the rest.
Handler serve_stalled(std::string body, Gate& gate);

}  // namespace vexu::testing::net

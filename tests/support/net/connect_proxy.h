#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small forwarding proxy for tests: it tunnels CONNECT requests and forwards plain requests in absolute form,
// sending every connection to a loopback port that the test chooses for the requested host. So a test can give a
// download the real host name of a server and still reach a server of its own.
namespace vexu::testing::net {

#ifdef _WIN32
using Socket = std::uintptr_t;  // the system's SOCKET
#else
using Socket = int;
#endif

class ConnectProxy {
public:
    // The loopback port to connect for `host` and `port` as the client named them; 0 refuses the request with
    // status 403.
    using Route = std::function<int(const std::string& host, int port)>;

    explicit ConnectProxy(Route route);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choosing.
    void start();
    // Stops accepting, ends every open tunnel and joins the proxy's threads. Called by the destructor too.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:" + port, the value for a proxy variable.
    std::string url() const;

    // The head (request line and headers) of every request the proxy received, in order of arrival.
    std::vector<std::string> request_heads() const;
    // Only their first lines.
    std::vector<std::string> request_lines() const;

private:
    void accept_loop();
    void serve(Socket client);
    // Copies bytes both ways until both sides are done or the proxy stops.
    void relay(Socket client, Socket upstream);

    Route route_;
    Socket listener_{};
    Socket wake_[2] = {};  // a connected pair; written to on stop, to end every wait at once
    int port_ = -1;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::string> request_heads_;
};

}  // namespace vexu::testing::net

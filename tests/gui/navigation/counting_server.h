#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>

#include "tests/support/net/background_server.h"

namespace vexu::testing {

// A loopback server standing for a place off the page's origin: it answers every GET with a small document,
// "/redirect" with a redirect to another host of the loopback network, and counts the requests for each path.
class CountingServer {
public:
    CountingServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                ++requests_[request.path];
            }
            if (request.path == "/redirect")
                response.set_redirect("http://localhost:" + std::to_string(port_) + "/target");
            else
                response.set_content("<!doctype html><title>elsewhere</title>", "text/html");
        });
        // One request a connection, so that stopping the server does not wait out a kept-alive connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) running_.emplace(server_);
    }
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }
    int all_requests() {
        std::lock_guard lock(mutex_);
        return std::accumulate(requests_.begin(), requests_.end(), 0,
                               [](int sum, const auto& entry) { return sum + entry.second; });
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::map<std::string, int> requests_;
    int port_ = -1;
    std::optional<BackgroundServer> running_;  // after what its handlers use, so that it stops first
};

}  // namespace vexu::testing

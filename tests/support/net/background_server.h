#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vexu::testing {

// Runs a bound `server` on a thread of its own until the object goes. It waits until the server listens before
// it returns: httplib's stop() ends only a server that has begun to listen, so a stop that came before the
// thread got that far would leave the server, and the join that waits for it, running for ever. On a loaded
// machine a test can well end before a new thread has run at all.
class BackgroundServer {
public:
    explicit BackgroundServer(httplib::Server& server) : server_(server) {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int waited_ms = 0; !server_.is_running(); ++waited_ms) {
            if (waited_ms == 10'000) {
                std::fprintf(stderr, "test server: did not start listening\n");
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~BackgroundServer() {
        server_.stop();
        thread_.join();
    }
    BackgroundServer(const BackgroundServer&) = delete;
    BackgroundServer& operator=(const BackgroundServer&) = delete;

private:
    httplib::Server& server_;
    std::thread thread_;
};

}  // namespace vexu::testing

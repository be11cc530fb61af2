/*
 * Listens on a loopback port and accepts connections on a thread of its own, keeping each one open
 * without reading from it or writing to it.
 */
#include "tests/gui/support/silent_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vexu::testing {

SilentProxy::SilentProxy() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address names port 0, so the system picks a free one; getsockname then writes the chosen
    // port back.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd fd{listener_, POLLIN, 0};
            // The 100 ms limit lets the loop notice `stopping_` when nobody connects.
            if (poll(&fd, 1, 100) <= 0) continue;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) held_.push_back(client);
        }
    });
}

SilentProxy::~SilentProxy() {
    stopping_ = true;
    // The thread uses `held_` and the listener, so it must have ended before they are closed.
    thread_.join();
    for (int client : held_) close(client);
    close(listener_);
}

std::string SilentProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace vexu::testing

#include "tests/support/net/connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vexu::testing::net {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

void die(const char* what) {
    std::fprintf(stderr, "test proxy: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

int connect_loopback(int port) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

struct Target {
    std::string host;
    int port = 0;
    std::string origin_form;  // the path and query, for a plain request
};

// Splits "host:port" or "[v6]:port"; the port defaults to `default_port`.
std::optional<Target> split_authority(const std::string& authority, int default_port) {
    Target target;
    std::size_t colon = authority.rfind(':');
    std::size_t bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        target.host = authority.substr(0, colon);
        target.port = std::atoi(authority.c_str() + colon + 1);
    } else {
        target.host = authority;
        target.port = default_port;
    }
    if (target.host.empty() || target.port <= 0) return std::nullopt;
    return target;
}

// Reads the target of "CONNECT host:port HTTP/1.1" or "GET http://host:port/path HTTP/1.1".
std::optional<Target> parse_request_line(const std::string& line, bool& tunnel) {
    std::size_t first = line.find(' ');
    std::size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    std::string method = line.substr(0, first);
    std::string uri = line.substr(first + 1, second - first - 1);
    tunnel = method == "CONNECT";
    if (tunnel) return split_authority(uri, 443);
    constexpr std::string_view http = "http://";
    if (uri.compare(0, http.size(), http) != 0) return std::nullopt;
    std::size_t path = uri.find('/', http.size());
    auto target = split_authority(uri.substr(http.size(), path - http.size()), 80);
    if (!target) return std::nullopt;
    target->origin_form = path == std::string::npos ? "/" : uri.substr(path);
    return target;
}

}  // namespace

ConnectProxy::ConnectProxy(Route route) : route_(std::move(route)) {}

ConnectProxy::~ConnectProxy() { stop(); }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::request_heads() const {
    std::lock_guard lock(mutex_);
    return request_heads_;
}

std::vector<std::string> ConnectProxy::request_lines() const {
    std::vector<std::string> lines;
    for (const auto& head : request_heads()) lines.push_back(head.substr(0, head.find("\r\n")));
    return lines;
}

void ConnectProxy::start() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) die("pipe2");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) die("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
    if (::listen(listener_, 16) != 0) die("listen");
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) die("getsockname");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void ConnectProxy::stop() {
    if (!acceptor_.joinable()) return;
    char byte = 0;
    if (::write(wake_[1], &byte, 1) != 1) die("write");
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void ConnectProxy::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        if (fds[1].revents != 0) return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(int client) {
    std::string head;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while (end == std::string::npos && head.size() < kMaxHead) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents != 0) break;
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
        end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
        ::close(client);
        return;
    }
    std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        request_heads_.push_back(head.substr(0, end + 4));
    }
    bool tunnel = false;
    auto target = parse_request_line(line, tunnel);
    int port = target ? route_(target->host, target->port) : 0;
    int upstream = port > 0 ? connect_loopback(port) : -1;
    if (upstream < 0) {
        constexpr std::string_view refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send_all(client, refused.data(), refused.size());
        ::close(client);
        return;
    }
    bool sent;
    if (tunnel) {
        constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
        sent = send_all(client, established.data(), established.size()) &&
               send_all(upstream, head.data() + end + 4, head.size() - end - 4);
    } else {
        std::string method = line.substr(0, line.find(' '));
        std::string version = line.substr(line.rfind(' '));
        std::string forwarded = method + " " + target->origin_form + version + head.substr(line.size());
        sent = send_all(upstream, forwarded.data(), forwarded.size());
    }
    if (sent) relay(client, upstream);
    ::close(upstream);
    ::close(client);
}

void ConnectProxy::relay(int client, int upstream) {
    bool client_open = true;
    bool upstream_open = true;
    char buffer[16384];
    while (client_open || upstream_open) {
        pollfd fds[3] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                         {upstream, static_cast<short>(upstream_open ? POLLIN : 0), 0},
                         {wake_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents != 0) return;
        for (int side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) continue;
            int from = side == 0 ? client : upstream;
            int to = side == 0 ? upstream : client;
            ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got > 0 && send_all(to, buffer, static_cast<std::size_t>(got))) continue;
            // One side is done or broken: pass the end on and stop reading from it.
            ::shutdown(to, SHUT_WR);
            (side == 0 ? client_open : upstream_open) = false;
            if (got < 0) return;
        }
    }
}

}  // namespace vexu::testing::net

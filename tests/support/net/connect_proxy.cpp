/*
 * Runs a forwarding proxy on loopback with one accepting thread and one more thread for each
 * client. A client's thread reads the request head, records it, asks the route for a local port,
 * connects there and copies bytes both ways. A connected socket pair is the stop signal: the byte
 * written to one end is never read, so the other end stays readable and wakes every thread that
 * polls it. The recorded heads and the list of threads are shared under one mutex, while the
 * sockets and the port are set before the accepting thread starts.
 */
#include "tests/support/net/connect_proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace vexu::testing::net {
namespace {

// What differs between the two systems' sockets, so that the proxy itself is written once.
#ifdef _WIN32
using PollEntry = WSAPOLLFD;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutWrite = SD_SEND;
// The timeout of -1 waits without limit, so an idle thread ends only because the wake socket is in
// its poll set.
int poll_sockets(PollEntry* entries, unsigned count) { return ::WSAPoll(entries, count, -1); }
void close_socket(Socket socket) { ::closesocket(socket); }
bool interrupted() { return false; }
std::string last_error() { return "error " + std::to_string(::WSAGetLastError()); }
Socket open_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
Socket accept_socket(Socket listener) { return ::accept(listener, nullptr, nullptr); }
void start_sockets() {
    // A static initialiser runs once even when several proxies start at the same time, and its
    // result is kept for later calls.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        std::fprintf(stderr, "test proxy: WSAStartup failed\n");
        std::abort();
    }
}
#else
using PollEntry = pollfd;
constexpr Socket kNoSocket = -1;
// Without this flag, writing to a connection that the peer has closed raises SIGPIPE, which by
// default ends the whole test process; with it, send just fails.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
int poll_sockets(PollEntry* entries, unsigned count) { return ::poll(entries, count, -1); }
void close_socket(Socket socket) { ::close(socket); }
bool interrupted() { return errno == EINTR; }
std::string last_error() { return std::strerror(errno); }
// Close-on-exec keeps the socket out of programs the test starts; an inherited copy would hold the
// connection open after the proxy closed its own.
Socket open_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Socket accept_socket(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
void start_sockets() {}
#endif

// The limit is checked before each read, so a head can pass it by a little less than one read
// buffer.
constexpr std::size_t kMaxHead = 64 * 1024;

void die(const char* what) {
    std::fprintf(stderr, "test proxy: %s: %s\n", what, last_error().c_str());
    std::abort();
}

// Loops because send may take only part of the data. The chunk limit of 1 MiB keeps the length
// within an int. A size of 0 succeeds without a call, which serve() relies on when nothing follows
// a CONNECT head.
bool send_all(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        int sent = static_cast<int>(::send(socket, data, chunk, kSendFlags));
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A relay passes each piece on as it comes. Under Nagle's algorithm a small piece written while an earlier one
// waits for its acknowledgement is held back, and the peer, with nothing to send, delays that acknowledgement
// for up to 40 ms: on loopback that wait would be most of an answer's time.
void send_without_delay(Socket socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Gives the number of bytes read, 0 once the peer has finished sending, and a negative value on an
// error; relay() treats the last two differently.
int receive(Socket socket, char* buffer, std::size_t size) {
    return static_cast<int>(::recv(socket, buffer, static_cast<int>(size), 0));
}

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reports failure to the caller instead of aborting, because serve() turns a port that nobody
// listens on into a 403 answer.
Socket connect_loopback(int port) {
    Socket socket = open_socket();
    if (socket == kNoSocket) return kNoSocket;
    sockaddr_in address = loopback_address(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close_socket(socket);
        return kNoSocket;
    }
    send_without_delay(socket);
    return socket;
}

// A listening socket on 127.0.0.1 at a port of the system's choosing, and that port.
Socket listen_loopback(int& port) {
    Socket listener = open_socket();
    if (listener == kNoSocket) die("socket");
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    sockaddr_in address = loopback_address(0);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
    if (::listen(listener, 16) != 0) die("listen");
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) die("getsockname");
    port = ntohs(address.sin_port);
    return listener;
}

// Two connected sockets: Windows has no pipe that its poll can wait on beside sockets.
void connected_pair(Socket pair[2]) {
    int port = 0;
    Socket listener = listen_loopback(port);
    // One thread can do both ends: the connection completes in the listener's backlog, before
    // accept is called.
    pair[1] = connect_loopback(port);
    if (pair[1] == kNoSocket) die("connect");
    pair[0] = accept_socket(listener);
    if (pair[0] == kNoSocket) die("accept");
    close_socket(listener);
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
    // A colon counts as the port separator only after any closing bracket: "[::1]:8443" gives host
    // "[::1]" and port 8443, while "[::1]" alone takes the default port. The brackets stay in the
    // host.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        target.host = authority.substr(0, colon);
        target.port = std::atoi(authority.c_str() + colon + 1);
    } else {
        target.host = authority;
        target.port = default_port;
    }
    // atoi gives 0 for text that is not a number, so "host:abc" and "host:" are rejected here too.
    if (target.host.empty() || target.port <= 0) return std::nullopt;
    return target;
}

// Reads the target of "CONNECT host:port HTTP/1.1" or "GET http://host:port/path HTTP/1.1".
std::optional<Target> parse_request_line(const std::string& line, bool& tunnel) {
    std::size_t first = line.find(' ');
    // When the line has no blank, `first + 1` wraps round to 0; this search then fails as well,
    // and the check below catches both cases.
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

// The wake pair and the listener must exist before the thread starts, since accept_loop() polls
// both at once.
void ConnectProxy::start() {
    start_sockets();
    connected_pair(wake_);
    listener_ = listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void ConnectProxy::stop() {
    // Makes a second call, or a call without start(), do nothing: the thread is joinable only
    // between start() and the join below.
    if (!acceptor_.joinable()) return;
    char byte = 0;
    if (!send_all(wake_[1], &byte, 1)) die("send");
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        // With the acceptor joined, no connection can be added any more. The list is swapped out
        // so that the joins run without the mutex, which serve() needs to record its head; holding
        // it here could deadlock.
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
    // The sockets are closed only after the joins, because the connection threads poll wake_[0]
    // until they end.
    close_socket(listener_);
    close_socket(wake_[0]);
    close_socket(wake_[1]);
}

void ConnectProxy::accept_loop() {
    for (;;) {
        PollEntry fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll_sockets(fds, 2) < 0) {
            if (interrupted()) continue;
            die("poll");
        }
        // Checked before the listener, so a client still waiting when the proxy stops is not
        // accepted.
        if (fds[1].revents != 0) return;
        Socket client = accept_socket(listener_);
        if (client == kNoSocket) continue;
        // Finished threads stay in the list too, and are joined in stop().
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

// Owns `client` from here on and closes it on every path, as it does with the upstream socket it
// opens.
void ConnectProxy::serve(Socket client) {
    send_without_delay(client);
    std::string head;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while (end == std::string::npos && head.size() < kMaxHead) {
        PollEntry fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll_sockets(fds, 2) <= 0 || fds[1].revents != 0) break;
        int got = receive(client, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
        // Searches the whole head each time, because the blank line may be split between two
        // reads.
        end = head.find("\r\n\r\n");
    }
    // The client left, the proxy is stopping or the head is too long: the connection closes
    // without an answer and without a record.
    if (end == std::string::npos) {
        close_socket(client);
        return;
    }
    std::string line = head.substr(0, head.find("\r\n"));
    {
        // Recorded before the route is asked, so refused requests are listed too, and a client
        // that has its answer can count on the record being there.
        std::lock_guard lock(mutex_);
        request_heads_.push_back(head.substr(0, end + 4));
    }
    bool tunnel = false;
    auto target = parse_request_line(line, tunnel);
    // A request line that cannot be parsed gives port 0 without asking the route, and so gets the
    // same 403 as a refusal.
    int port = target ? route_(target->host, target->port) : 0;
    Socket upstream = port > 0 ? connect_loopback(port) : kNoSocket;
    if (upstream == kNoSocket) {
        constexpr std::string_view refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send_all(client, refused.data(), refused.size());
        close_socket(client);
        return;
    }
    bool sent;
    if (tunnel) {
        constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
        // Bytes read past the head already belong to the tunnel, such as the start of a TLS
        // handshake sent early; they go upstream before relay() reads on.
        sent = send_all(client, established.data(), established.size()) &&
               send_all(upstream, head.data() + end + 4, head.size() - end - 4);
    } else {
        std::string method = line.substr(0, line.find(' '));
        std::string version = line.substr(line.rfind(' '));
        std::string forwarded = method + " " + target->origin_form + version + head.substr(line.size());
        sent = send_all(upstream, forwarded.data(), forwarded.size());
    }
    if (sent) relay(client, upstream);
    close_socket(upstream);
    close_socket(client);
}

void ConnectProxy::relay(Socket client, Socket upstream) {
    bool client_open = true;
    bool upstream_open = true;
    char buffer[16384];
    while (client_open || upstream_open) {
        PollEntry fds[3] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                            {upstream, static_cast<short>(upstream_open ? POLLIN : 0), 0},
                            {wake_[0], POLLIN, 0}};
        if (poll_sockets(fds, 3) < 0) {
            if (interrupted()) continue;
            return;
        }
        if (fds[2].revents != 0) return;
        for (int side = 0; side < 2; ++side) {
            // A side already done may still report its hang-up; it has nothing more to read.
            if (fds[side].revents == 0 || !(side == 0 ? client_open : upstream_open)) continue;
            Socket from = side == 0 ? client : upstream;
            Socket to = side == 0 ? upstream : client;
            // Each side is read only after poll reported it, so a quiet side does not block the
            // other direction.
            int got = receive(from, buffer, sizeof buffer);
            if (got > 0 && send_all(to, buffer, static_cast<std::size_t>(got))) continue;
            // One side is done or broken: pass the end on and stop reading from it.
            ::shutdown(to, kShutWrite);
            (side == 0 ? client_open : upstream_open) = false;
            // A plain end (0) closes one direction only, so a client that has finished sending
            // still gets the rest of its answer; a read error ends both.
            if (got < 0) return;
        }
    }
}

}  // namespace vexu::testing::net

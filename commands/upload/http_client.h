#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/trust/root_store.h"
#include "base/result.h"

// The one place that talks to libcurl.
namespace vexu::commands::upload {

struct HttpRequest {
    std::string url;
    // Extra request headers, name to value.
    std::map<std::string, std::string> headers;
    // With a body the request is a POST, without one a GET.
    std::optional<std::string> body;
};

// The head of the final response, after redirects.
struct ResponseHead {
    long status = 0;
    // The length the response declared, if it declared one.
    std::optional<std::uint64_t> content_length;
    std::string content_type;
};

// Takes the final response as it arrives. An error from either call stops the transfer and is what send() returns.
class ResponseReceiver {
public:
    virtual ~ResponseReceiver() = default;
    // Once, when the final response's head is complete and before any of its body.
    virtual Result<void> head(const ResponseHead& head) = 0;
    // Each piece of the body in order, in the sizes the connection yields (at most 16 KiB).
    virtual Result<void> piece(std::span<const std::uint8_t> bytes) = 0;
};

struct ClientOptions {
    // The certification authorities that server and proxy certificates must chain to. Nothing else is trusted;
    // the system's certificate files and store are never consulted.
    std::shared_ptr<const trust::RootStore> tls_roots;
};

// An HTTP/HTTPS client for one call. It sends "accept: */*" and the given headers and nothing of its own (no
// user agent, no accept-encoding); it takes the body as it comes, without content decoding; it follows up to
// nine redirects in a row itself; it has no timeouts; it honours the proxy environment variables and, when none of
// them is set, the proxy the user's system settings name.
//
// Its failure texts begin with "builder error" (bad URL or header, nothing sent), "error sending request"
// (connection, name lookup, proxy, TLS), "error following redirect" or "request or response body error",
// followed by " for url (" + the request's URL + ")" when the URL is known, and ": " + the cause.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Result<void> send(const HttpRequest& request, ResponseReceiver& receiver);

private:
    struct Connection;
    ClientOptions options_;
    std::unique_ptr<Connection> connection_;
};

// Whether `name` is a valid header name and `value` a valid header value, as the client checks them.
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace vexu::commands::upload

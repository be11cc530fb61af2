#include "commands/upload/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "platform/system_proxy.h"

namespace vexu::commands::upload {
namespace {

constexpr int kMaxRedirects = 9;

void initialise_curl() {
    // libcurl here is built thread-safe, so its global set-up may run from whichever thread sends first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, CurlUrlFree>;

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

std::string take_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// An address the client may request: absolute, with the scheme http or https.
struct Address {
    std::string url;     // normalised
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;        // the scheme's own when the address names none
    // The address without user name, password or fragment, as a referer.
    std::string referer;
};

enum class AddressError { unparseable, scheme };

Result<Address> parse_address(const std::string& text, AddressError& why) {
    UrlPtr url(curl_url());
    if (!url) return make_error("out of memory");
    // Any scheme parses, so that one the download does not take is refused by name below, however much of
    // libcurl a build carries.
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK) {
        why = AddressError::unparseable;
        return make_error(curl_url_strerror(code));
    }
    Address address;
    address.url = take_part(url.get(), CURLUPART_URL);
    address.scheme = take_part(url.get(), CURLUPART_SCHEME);
    address.host = take_part(url.get(), CURLUPART_HOST);
    if (char* port = nullptr; curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        address.port = std::atoi(port);
        curl_free(port);
    }
    address.host = ascii_lowercase(address.host);
    if (address.scheme != "http" && address.scheme != "https") {
        why = AddressError::scheme;
        return make_error("URL scheme is not allowed");
    }
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    address.referer = take_part(url.get(), CURLUPART_URL);
    return address;
}

Error failure(std::string_view phrase, const std::string& url, std::string_view cause) {
    return make_error(std::string(phrase) + " for url (" + url + "): " + std::string(cause));
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that carry the caller's credentials; they do not follow a redirect to another origin.
bool is_credential_header(std::string_view name) {
    return equal_ignoring_ascii_case(name, "authorization") || equal_ignoring_ascii_case(name, "cookie") ||
           equal_ignoring_ascii_case(name, "proxy-authorization");
}

}  // namespace

bool valid_header_name(std::string_view name) {
    constexpr std::string_view symbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](unsigned char c) {
        return std::isalnum(c) || symbols.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool valid_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

// One easy handle, kept for every hop of a call so that a redirect to the same server reuses the connection,
// and the state of the transfer in progress that curl's callbacks see.
struct HttpClient::Connection {
    std::unique_ptr<CURL, CurlEasyFree> handle;
    char error_buffer[CURL_ERROR_SIZE] = {};

    ResponseReceiver* receiver = nullptr;
    std::optional<Error> receiver_error;
    bool location_seen = false;
    bool redirecting = false;
    bool head_delivered = false;

    void start_hop(ResponseReceiver& target) {
        receiver = &target;
        receiver_error.reset();
        location_seen = redirecting = head_delivered = false;
        error_buffer[0] = '\0';
    }

    bool deliver_head() {
        head_delivered = true;
        ResponseHead head;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &head.status);
        curl_off_t length = -1;
        curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
        char* type = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &type);
        if (type != nullptr) head.content_type = type;
        auto delivered = receiver->head(head);
        if (!delivered) receiver_error = delivered.take_error();
        return delivered.ok();
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& connection = *static_cast<Connection*>(self);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            connection.location_seen = false;
        } else if (starts_with_ignoring_ascii_case(line, "location:")) {
            connection.location_seen = true;
        } else if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(connection.handle.get(), CURLINFO_RESPONSE_CODE, &status);
            // Interim answers (100 Continue and the like) are followed by the real one.
            if (status / 100 == 1) return line.size();
            if (is_redirect_status(status) && connection.location_seen) {
                connection.redirecting = true;
                return line.size();
            }
            if (!connection.deliver_head()) return 0;
        }
        return line.size();
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& connection = *static_cast<Connection*>(self);
        std::size_t length = size * count;
        // A redirect's own body means nothing to the caller.
        if (connection.redirecting) return length;
        if (!connection.head_delivered && !connection.deliver_head()) return 0;
        auto written = connection.receiver->piece({reinterpret_cast<const std::uint8_t*>(data), length});
        if (!written) {
            connection.receiver_error = written.take_error();
            return 0;
        }
        return length;
    }
};

HttpClient::HttpClient(ClientOptions options) : options_(options), connection_(std::make_unique<Connection>()) {
    initialise_curl();
    connection_->handle.reset(curl_easy_init());
}

HttpClient::~HttpClient() = default;

namespace {

// The environment as libcurl reads it: on Windows that is the process's environment block, which the C
// runtime's getenv() need not agree with.
std::optional<std::string> environment_value(const char* name) {
    char* value = curl_getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    if (text.empty()) return std::nullopt;
    return text;
}

bool proxy_environment_set() {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
        if (environment_value(name)) return true;
    return false;
}

// The proxy for one hop. The proxy environment variables come first; only when none of them is set do the
// user's system settings name the proxy, which on Linux are the variables alone.
//
// libcurl reads the variables itself, except HTTP_PROXY in upper case, which it ignores because a CGI server sets
// that name from the "Proxy" header of a request it receives. This program is no CGI script, so the upper-case
// name counts too, unless the process runs under a CGI server after all.
void choose_proxy(CURL* handle, const Address& address) {
    if (!proxy_environment_set()) {
        auto proxy = platform::system_proxy({address.scheme, address.host, address.port});
        // The empty name is a direct connection.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
        return;
    }
    auto upper = environment_value("HTTP_PROXY");
    bool use_upper =
        address.scheme == "http" && upper && !environment_value("http_proxy") && !environment_value("REQUEST_METHOD");
    curl_easy_setopt(handle, CURLOPT_PROXY, use_upper ? upper->c_str() : nullptr);
}

}  // namespace

Result<void> HttpClient::send(const HttpRequest& request, ResponseReceiver& receiver) {
    AddressError why = AddressError::unparseable;
    auto parsed = parse_address(request.url, why);
    if (!parsed) {
        if (why == AddressError::scheme)
            return make_error("builder error for url (" + request.url + "): " + parsed.error().message);
        return make_error("builder error: " + parsed.error().message);
    }
    Address address = std::move(parsed).value();

    std::map<std::string, std::string> headers = request.headers;
    for (const auto& [name, value] : headers) {
        if (!valid_header_name(name))
            return failure("builder error", address.url, "invalid HTTP header name \"" + name + "\"");
        if (!valid_header_value(value))
            return failure("builder error", address.url, "invalid HTTP header value for \"" + name + "\"");
    }

    CURL* handle = connection_->handle.get();
    if (handle == nullptr) return failure("builder error", address.url, "the HTTP client could not be created");

    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // libcurl cannot go without a connect timeout; its longest one (about 24 days) is as good as none.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, connection_->error_buffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Connection::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, connection_.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Connection::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, connection_.get());

    std::optional<std::string> body = request.body;
    std::string referer;
    for (int redirects = 0;; ++redirects) {
        SlistPtr list;
        auto add = [&list](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
        bool accept_given = false;
        bool type_given = false;
        for (const auto& [name, value] : headers) {
            accept_given |= equal_ignoring_ascii_case(name, "accept");
            type_given |= equal_ignoring_ascii_case(name, "content-type");
            // "Name:" would make libcurl drop the header; "Name;" sends it with an empty value.
            add(value.empty() ? name + ";" : name + ": " + value);
        }
        if (!accept_given) add("accept: */*");
        // What libcurl would add of its own to a POST.
        if (!type_given) add("Content-Type:");
        add("Expect:");

        curl_easy_setopt(handle, CURLOPT_URL, address.url.c_str());
        options_.tls_roots->give_to(handle, address.host);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(handle, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
        if (body) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        choose_proxy(handle, address);

        connection_->start_hop(receiver);
        CURLcode code = curl_easy_perform(handle);
        if (connection_->receiver_error) return std::move(*connection_->receiver_error);
        if (code != CURLE_OK) {
            std::string cause =
                connection_->error_buffer[0] != '\0' ? connection_->error_buffer : curl_easy_strerror(code);
            if (connection_->head_delivered) return failure("request or response body error", address.url, cause);
            if (code == CURLE_URL_MALFORMAT) return failure("builder error", address.url, cause);
            return failure("error sending request", address.url, cause);
        }
        if (!connection_->redirecting) {
            if (!connection_->head_delivered && !connection_->deliver_head())
                return std::move(*connection_->receiver_error);
            return {};
        }

        if (redirects + 1 > kMaxRedirects)
            return failure("error following redirect", address.url, "too many redirects");
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr) return failure("error following redirect", address.url, "invalid redirect location");
        std::string next_text = location;
        auto next = parse_address(next_text, why);
        if (!next) return failure("error following redirect", address.url, next.error().message);

        // What was asked for over TLS must arrive over TLS: a plain-text hop would let anyone on the way replace
        // the file.
        if (address.scheme == "https" && next->scheme == "http")
            return failure("error following redirect", address.url,
                           "refusing to follow a redirect from https to plain http (" + next->url + ")");

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // As browsers do: 303 always, and 301 and 302 after a POST, continue with a GET.
        if (status == 303 || ((status == 301 || status == 302) && body)) body.reset();
        // The caller's credentials are for the origin it named: another scheme, host or port is another server.
        if (next->scheme != address.scheme || next->host != address.host || next->port != address.port)
            std::erase_if(headers, [](const auto& entry) { return is_credential_header(entry.first); });
        referer = address.referer;
        address = std::move(next).value();
    }
}

}  // namespace vexu::commands::upload

#include "commands/bridge/url.h"

#include <algorithm>

#include "base/text.h"

namespace vexu::commands {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that a browser always percent-encodes when it writes an address (controls, space, DEL, '"', '<',
// '>'), so a document's address never holds them. Others that look unsafe ('{', '|', '^', '`', '\\'...) are
// left as they are in a query or a fragment, so they must not make an address unreadable.
bool is_forbidden(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127 || c == '<' || c == '>' || c == '"';
}

// Characters refused in a host: those the URL standard forbids there, and '{', '}' and '`', which it allows but
// which no host that the bridge compares with can hold.
bool is_forbidden_in_host(char c) { return std::string_view("#/:?@[]\\^|{}`").find(c) != std::string_view::npos; }

bool is_hex(char c) { return is_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f'); }

bool valid_port(std::string_view port) {
    if (port.empty()) return true;
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
    return std::stoul(std::string(port)) <= 65535;
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.back() != ']' || host.size() < 3) return false;
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) { return c == ':' || c == '.' || is_hex(c); });
    }
    return std::none_of(host.begin(), host.end(), is_forbidden_in_host);
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    if (text.empty() || !is_alpha(text.front())) return std::nullopt;
    if (std::any_of(text.begin(), text.end(), is_forbidden)) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;

    ParsedUrl url;
    url.scheme = ascii_lowercase(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::size_t port_colon = authority.rfind(':');
        if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
            if (!valid_port(authority.substr(port_colon + 1))) return std::nullopt;
            authority = authority.substr(0, port_colon);
        }
        if (!valid_host(authority)) return std::nullopt;
        url.host = ascii_lowercase(authority);
    }
    url.path.assign(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())));
    return url;
}

}  // namespace vexu::commands

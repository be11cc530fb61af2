/*
 * Decides which addresses a web view may show by comparing origins. place_of reduces an address to
 * a normalised scheme, host and port; NavigationRules does this once for the start address and the
 * frame places, then for each address it is asked about. The same stored places are also turned
 * into a script condition, so the checks made here and inside a document rest on the same data.
 */
#include "webview/webview2/navigation_policy.h"

#include "base/text.h"

namespace vexu::webview::webview2 {
namespace {

bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

// A text for a single-quoted script string.
std::string quoted(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') result += '\\';
        result += c;
    }
    return result + "'";
}

// Leaves out a port of -1, as location.origin leaves out a scheme's default port, so the two texts
// can be compared directly.
std::string origin_text(const Place& place) {
    std::string origin = place.scheme + "://" + place.host;
    if (place.port >= 0) origin += ":" + std::to_string(place.port);
    return origin;
}

}  // namespace

std::optional<Place> place_of(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (char c : url.substr(0, colon))
        if (!is_scheme_character(c)) return std::nullopt;
    if (url.substr(colon + 1, 2) != "//") return std::nullopt;
    std::string_view authority = url.substr(colon + 3);
    // Browsers read a backslash in a web address as a slash, so it ends the authority as well.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // The last @ counts, so user details that contain one themselves are not taken for the host.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host has colons of its own, so its port is looked for only after the closing
    // bracket, and the brackets stay in the host.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty()) return std::nullopt;

    Place place{ascii_lowercase(url.substr(0, colon)), ascii_lowercase(host), -1};
    if (!port.empty()) {
        // Five digits at most keep the sum below far from overflowing an int.
        if (port.size() > 5) return std::nullopt;
        int number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number > 65535) return std::nullopt;
        if (number != default_port(place.scheme)) place.port = number;
    }
    return place;
}

NavigationRules::NavigationRules(const std::string& start_url, const std::vector<std::string>& frame_places)
    : home_(place_of(start_url)) {
    // An entry that place_of cannot read is dropped and so allows nothing.
    for (const auto& frame_place : frame_places)
        if (auto place = place_of(frame_place)) frame_places_.push_back(*place);
}

bool NavigationRules::is_home(std::string_view url) const {
    auto place = place_of(url);
    return place && home_ && place->scheme == home_->scheme && place->host == home_->host && place->port == home_->port;
}

bool NavigationRules::may_frame(std::string_view url) const {
    if (is_home(url)) return true;
    auto place = place_of(url);
    if (!place) return false;
    // The port is not compared, because a frame place stands for its host on any port.
    for (const auto& allowed : frame_places_)
        if (place->scheme == allowed.scheme && place->host == allowed.host) return true;
    return false;
}

std::string NavigationRules::guarded(std::string_view script) const {
    // Nothing matches when the start address has no origin: then no document may have the scripts.
    std::string condition = home_ ? "location.origin === " + quoted(origin_text(*home_)) : "false";
    for (const auto& place : frame_places_)
        condition +=
            " || location.protocol + '//' + location.hostname === " + quoted(place.scheme + "://" + place.host);
    std::string text = "if (" + condition + ") {\n";
    text += script;
    // The line break before the brace keeps a script that ends in a line comment from swallowing
    // it.
    text += "\n}\n";
    return text;
}

}  // namespace vexu::webview::webview2

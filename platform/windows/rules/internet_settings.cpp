/*
 * Decides from the Internet Settings values which proxy, if any, serves a destination. The server
 * list is read first, to find an entry for the destination's scheme and complete it to a URL; the
 * override list is then searched for an entry that names the destination, which cancels the proxy.
 * Both lists pass through the same splitter, whose pieces are views into the caller's text, so
 * that text must outlive them. Nothing is kept between calls.
 */
#include "platform/windows/rules/internet_settings.h"

#include <cctype>
#include <vector>

#include "base/text.h"

namespace vexu::platform::windows {
namespace {

// The cast keeps bytes above 0x7F from reaching isspace as negative values, for which its
// behaviour is undefined.
bool is_separator(char c) { return c == ';' || std::isspace(static_cast<unsigned char>(c)) != 0; }

// The list's entries, without the separators between them; empty entries are dropped.
std::vector<std::string_view> entries(std::string_view list) {
    std::vector<std::string_view> result;
    std::size_t index = 0;
    while (index < list.size()) {
        while (index < list.size() && is_separator(list[index])) ++index;
        std::size_t end = index;
        while (end < list.size() && !is_separator(list[end])) ++end;
        if (end > index) result.push_back(list.substr(index, end - index));
        index = end;
    }
    return result;
}

// '*' matches any run of characters, everything else itself regardless of case. On a mismatch the last star takes
// one more character, so the work stays within the product of the two lengths.
bool matches_pattern(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        // The star is tested before the literal comparison, so a '*' in the text cannot use it up
        // as an ordinary character. It first stands for nothing.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // With "*.b.c" against "a.b.b.c", the first try fails at the second 'b'; the star then
            // grows from "a" to "a.b" and the rest matches.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern left over after the text ends is a mismatch, so an empty pattern matches only an
    // empty text.
    return p == pattern.size();
}

// The position of the ':' before a port at the end of `authority`, outside an IPv6 literal's brackets.
std::size_t port_colon(std::string_view authority) {
    std::size_t colon = authority.rfind(':');
    std::size_t bracket = authority.rfind(']');
    // In "[::1]" the last colon lies before the bracket and belongs to the address; in
    // "[::1]:8080" it lies after it and starts the port.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket > colon))
        return std::string_view::npos;
    return colon;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

bool entry_names(std::string_view entry, const ProxyDestination& destination) {
    if (equal_ignoring_ascii_case(entry, "<local>"))
        return destination.host.find('.') == std::string::npos && !destination.host.starts_with('[');
    // The scheme has to come off before the port is sought, or the colon of "://" could be taken
    // for a port's.
    if (std::size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
        if (!equal_ignoring_ascii_case(entry.substr(0, scheme_end), destination.scheme)) return false;
        entry.remove_prefix(scheme_end + 3);
    }
    if (std::size_t colon = port_colon(entry); colon != std::string_view::npos) {
        std::string_view port = entry.substr(colon + 1);
        // "host:*" names every port, as leaving the port out does.
        if (port != "*" && (!all_digits(port) || port != std::to_string(destination.port))) return false;
        entry = entry.substr(0, colon);
    }
    return matches_pattern(entry, destination.host);
}

}  // namespace

std::optional<std::string> proxy_server_for(std::string_view proxy_server, std::string_view scheme) {
    std::optional<std::string_view> chosen;
    std::optional<std::string_view> unnamed;
    for (std::string_view entry : entries(proxy_server)) {
        std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!unnamed) unnamed = entry;
        } else if (!chosen && equal_ignoring_ascii_case(entry.substr(0, equals), scheme) && equals + 1 < entry.size()) {
            chosen = entry.substr(equals + 1);
        }
    }
    if (!chosen) chosen = unnamed;
    if (!chosen) return std::nullopt;
    // Copied because the text is extended below, while the chosen entry is only a view of the
    // caller's list.
    std::string server(*chosen);
    if (server.find("://") == std::string::npos) server.insert(0, "http://");
    // The view is taken of the string itself; substr on the string would return a temporary and
    // leave the view dangling.
    std::string_view authority = std::string_view(server).substr(server.find("://") + 3);
    authority = authority.substr(0, authority.find('/'));
    if (authority.empty()) return std::nullopt;
    if (port_colon(authority) == std::string_view::npos)
        server.insert(server.find("://") + 3 + authority.size(), ":80");
    return server;
}

bool bypasses_proxy(std::string_view proxy_override, const ProxyDestination& destination) {
    for (std::string_view entry : entries(proxy_override))
        if (entry_names(entry, destination)) return true;
    return false;
}

std::optional<std::string> internet_settings_proxy(const InternetSettings& settings,
                                                   const ProxyDestination& destination) {
    if (!settings.proxy_enable) return std::nullopt;
    auto server = proxy_server_for(settings.proxy_server, destination.scheme);
    if (!server || bypasses_proxy(settings.proxy_override, destination)) return std::nullopt;
    return server;
}

}  // namespace vexu::platform::windows

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

// The proxy values of the current user's Internet Settings (the key
// Software\Microsoft\Windows\CurrentVersion\Internet Settings) and what they say about one request.
namespace vexu::platform::windows {

struct InternetSettings {
    // ProxyEnable, non-zero: the proxy below is on.
    bool proxy_enable = false;
    // ProxyServer: "host:port" for every scheme, or entries per scheme, "http=host:port;https=host:port".
    std::string proxy_server;
    // ProxyOverride: the hosts reached without the proxy, such as "<local>;*.example.com;10.*".
    std::string proxy_override;
};

// The proxy the settings name for `destination`, as a URL ("http://host:port"); nothing for a direct connection:
// the proxy is off, names no server for the destination's scheme, or the override list names the destination.
std::optional<std::string> internet_settings_proxy(const InternetSettings& settings,
                                                   const ProxyDestination& destination);

// The ProxyServer entry for `scheme` as a URL: the entry "scheme=…" if there is one, else an entry without a
// scheme name; nothing when neither exists. A server without a port gets the port 80.
std::optional<std::string> proxy_server_for(std::string_view proxy_server, std::string_view scheme);

// Whether an entry of the ProxyOverride list names `destination`. Entries are separated by semicolons or white
// space; "<local>" names every host without a dot; any other entry is a host pattern in which '*' stands for any
// run of characters, compared without regard to case, and may begin with "scheme://" and end with ":port" to name
// only that scheme or port.
bool bypasses_proxy(std::string_view proxy_override, const ProxyDestination& destination);

}  // namespace vexu::platform::windows

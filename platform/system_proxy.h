#pragma once

#include <optional>
#include <string>

namespace vexu::platform {

// Where a request goes: its scheme ("http" or "https") and host in lower case, and its port.
struct ProxyDestination {
    std::string scheme;
    std::string host;
    int port = 0;
};

// The proxy that the user's system settings name for a request to `destination`, as a URL for the HTTP client
// ("http://proxy.example:8080"); nothing when they name none for it, so the request goes direct. Only settings
// beyond the proxy environment variables count here: the HTTP client reads those itself.
std::optional<std::string> system_proxy(const ProxyDestination& destination);

}  // namespace vexu::platform

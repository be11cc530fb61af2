#include "platform/system_proxy.h"

namespace vexu::platform {

// A Linux user names a proxy in the environment only, and the HTTP client reads that itself.
std::optional<std::string> system_proxy(const ProxyDestination&) { return std::nullopt; }

}  // namespace vexu::platform

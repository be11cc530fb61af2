#pragma once

#include <string_view>

// Certificates compiled into the program when it is built; the running system's certificate files are not
// consulted for them.
namespace vexu::commands::trust {

// The public root certificates for TLS (the build machine's CA bundle) followed by the build's extra anchors,
// as PEM text.
std::string_view tls_roots_pem();

// Only the build's extra trust anchors, as PEM text; empty for a release build.
std::string_view extra_anchors_pem();

}  // namespace vexu::commands::trust

#include "commands/trust/trust_anchors.h"

#include <string>

#include "commands/trust/ca_bundle.h"

namespace vexu::commands::trust {

std::string_view tls_roots_pem() {
    // Opened once, on the first download's call; the bundle is the build's own data, so it always opens.
    static const std::string roots = [] {
        const auto bundle = compressed::decompress(ca_bundle());
        std::string text = bundle ? std::string(bundle->begin(), bundle->end()) : std::string();
        const std::string_view extra = extra_anchors_pem();
        if (!extra.empty()) text.append("\n").append(extra);
        return text;
    }();
    return roots;
}

}  // namespace vexu::commands::trust

/*
 * Accepts a signer when one of its certificate's names equals the expected publisher byte for
 * byte, case included. With no names at all, the refusal quotes an empty name.
 */
#include "platform/authenticode/publisher.h"

#include <algorithm>

namespace vexu::platform::signature {

Checked<void> check_publisher(std::span<const std::string> names, std::string_view publisher) {
    if (std::find(names.begin(), names.end(), publisher) != names.end()) return {};
    return reject(SignatureProblem::WrongPublisher, "\"" + (names.empty() ? std::string() : names.front()) +
                                                        "\", not by the expected publisher \"" +
                                                        std::string(publisher) + "\"");
}

}  // namespace vexu::platform::signature

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/authenticode/checked.h"

namespace vexu::platform::signature {

// Whether `publisher` is exactly one of the signer certificate's `names` (its organisation names, then its common
// names), or SignatureProblem::WrongPublisher naming the first of them. Each system's verifier reads the names.
Checked<void> check_publisher(std::span<const std::string> names, std::string_view publisher);

}  // namespace vexu::platform::signature

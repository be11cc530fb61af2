#pragma once

#include <string>
#include <utility>

#include "platform/code_signature.h"

namespace vexu::platform::signature {

// A value, or the reason the file is rejected.
template <class T>
using Checked = Result<T, SignatureRejection>;

inline SignatureRejection reject(SignatureProblem problem, std::string detail = {}) {
    return SignatureRejection{problem, std::move(detail)};
}

}  // namespace vexu::platform::signature

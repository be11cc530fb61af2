#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vexu::platform {

// The system's message for an error code followed by " (os error N)", as the page sees failures of the system.
std::string os_error_text(int code);

// The same for the calling thread's last system error.
std::string last_os_error_text();

// A failure that says what was being done, and on what, before why it failed:
// "cannot replace `P`: Access is denied. (os error 5)".
inline Error failure_of(std::string_view what, std::string_view reason) {
    return make_error(std::string(what) + ": " + std::string(reason));
}
inline Error os_failure_of(std::string_view what, int code) { return failure_of(what, os_error_text(code)); }
inline Error last_os_failure_of(std::string_view what) { return failure_of(what, last_os_error_text()); }

// The result as it is, or its failure with what was being done in front of its text.
template <class T>
Result<T> failing_as(std::string_view what, Result<T> result) {
    if (!result) return failure_of(what, result.error().message);
    return result;
}

}  // namespace vexu::platform

#pragma once

#include <source_location>
#include <string_view>

namespace vexu::platform {

// Reports the failing thread's name, the source location and the message on standard error, then ends the
// process at once with an abnormal status. Nothing is cleaned up: no destructors, no exit handlers.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace vexu::platform

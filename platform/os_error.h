#pragma once

#include <string>

namespace vexu::platform {

// The system's message for an error code followed by " (os error N)", as the page sees failures of the system.
std::string os_error_text(int code);

// The same for the calling thread's last system error.
std::string last_os_error_text();

}  // namespace vexu::platform

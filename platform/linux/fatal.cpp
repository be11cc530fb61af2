/*
 * Writes the fatal report to standard error, then aborts, which raises SIGABRT.
 */
#include "platform/fatal.h"

#include <cstdlib>

#include "platform/fatal_report.h"

namespace vexu::platform {

void fatal(std::string_view message, std::source_location where) {
    write_fatal_report(message, where);
    std::abort();
}

}  // namespace vexu::platform

/*
 * Ends the process without exit handlers or static destructors, after flushing the standard
 * streams by hand.
 */
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace vexu::platform {

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace vexu::platform

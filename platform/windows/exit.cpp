/*
 * Ends the process with the given code, after writing out buffered standard output.
 */
#include "platform/exit.h"

#include <windows.h>

#include <cstdio>

namespace vexu::platform {

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace vexu::platform

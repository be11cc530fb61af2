#include "platform/fatal.h"

#include <windows.h>

#include "platform/fatal_report.h"

namespace vexu::platform {
namespace {

// MinGW's headers lack the __fastfail intrinsic; this is its instruction. The system ends the process at once,
// without unwinding and without exception handlers, with the status STATUS_STACK_BUFFER_OVERRUN.
[[noreturn]] void fast_fail(unsigned code) {
    __asm__ volatile("int $0x29" ::"c"(code) : "memory");
    // The instruction does not return; should a system ever let it, the process still ends with that status.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
    __builtin_unreachable();
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
    write_fatal_report(message, where);
    fast_fail(FAST_FAIL_FATAL_APP_EXIT);
}

}  // namespace vexu::platform

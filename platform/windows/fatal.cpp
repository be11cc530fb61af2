#include "platform/fatal.h"

#include <windows.h>

#include <cstdio>

#include "platform/thread.h"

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
    std::string name = thread_name();
    if (name.empty()) name = "<unnamed>";
    std::fprintf(stderr, "thread '%s' failed at %s:%u:\n%.*s\n", name.c_str(), where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    fast_fail(FAST_FAIL_FATAL_APP_EXIT);
}

}  // namespace vexu::platform

#include "platform/thread.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <process.h>

#include <memory>

#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace vexu::platform {
namespace {

// The system's description is for debuggers; the name kept here is what fatal reports print.
thread_local std::string current_thread_name;

// SetThreadDescription came with Windows 10 1607; older systems go without a description.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction set_thread_description() {
    static const SetThreadDescriptionFunction function = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return SetThreadDescriptionFunction{};
        return reinterpret_cast<SetThreadDescriptionFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
    }();
    return function;
}

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

unsigned __stdcall thread_main(void* argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    set_thread_name(start->name);
    start->body();
    return 0;
}

}  // namespace

void set_thread_name(std::string_view name) {
    current_thread_name.assign(name);
    if (auto function = set_thread_description()) function(::GetCurrentThread(), windows::to_wide(name).c_str());
}

std::string thread_name() { return current_thread_name; }

Result<void> run_on_thread_and_wait(const ThreadOptions& options, std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{options.name, std::move(body)});
    // The size is what the thread may grow to; only what it touches is committed. _beginthreadex rather than
    // CreateThread, so that the C runtime sets itself up for the thread.
    const unsigned flags = options.stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    windows::Handle thread(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, static_cast<unsigned>(options.stack_size),
                                                                     thread_main, start.get(), flags, nullptr)));
    if (!thread) return make_error("unable to create thread");
    start.release();  // the thread owns it now
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace vexu::platform

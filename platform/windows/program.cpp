#include "platform/program.h"

#include <windows.h>

#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/windows/rules/command_line.h"
#include "platform/windows/wide.h"

namespace vexu::platform {

Result<void> start_program_instance() {
    auto program = executable_path();
    if (!program) return make_error("the program file cannot be found");
    std::wstring application = program->wstring();
    // The program's own name is the first word of its command line, as a start from the desktop gives it.
    std::wstring command_line = windows::to_wide(windows::command_line(windows::from_wide(application), {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Nothing of this process's is inherited, so that the new instance holds no pipe or file of this one.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return last_os_failure_of("cannot start `" + windows::from_wide(application) + "`");
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace vexu::platform

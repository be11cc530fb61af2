// Starts the program's twin beside this checker and checks its window as the system sees it: the title, a client
// area of 660 x 400 logical pixels, no maximize box and no sizing border; then closes it and checks that the
// program ends with 0. Every wait is bounded, and the twin is ended should it outlive the check.
//   vexu-installer-window-check [DPI]    DPI: the scale the window must be measured at (96 is 100 %)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const wchar_t* kTitle = L"VEXU Browser Installer";
int failures = 0;

void fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
}

struct Search {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK look_at(HWND window, LPARAM lparam) {
    auto* search = reinterpret_cast<Search*>(lparam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[128] = L"";
    GetWindowTextW(window, title, 128);
    if (process == search->process && IsWindowVisible(window) && std::wstring(title) == kTitle) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Waits up to a minute for the twin's window: the first start of a Wine prefix is slow.
HWND wait_for_window(const PROCESS_INFORMATION& twin) {
    for (int i = 0; i < 1200; ++i) {
        Search search{twin.dwProcessId};
        EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WaitForSingleObject(twin.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring twin_path = (std::filesystem::path(self).parent_path() / L"vexu-installer-twin.exe").wstring();
    std::wstring command = L"\"" + twin_path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION twin{};
    if (!CreateProcessW(twin_path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &twin)) {
        std::fprintf(stderr, "FAIL: the twin did not start (os error %lu)\n", GetLastError());
        return 1;
    }

    HWND window = wait_for_window(twin);
    if (!window) {
        DWORD code = 0;
        GetExitCodeProcess(twin.hProcess, &code);
        std::fprintf(
            stderr, "FAIL: no window titled \"VEXU Browser Installer\" appeared; the twin's status is 0x%08lX\n", code);
        TerminateProcess(twin.hProcess, 1);
        return 1;
    }

    RECT client{};
    GetClientRect(window, &client);
    const UINT dpi = GetDpiForWindow(window);
    const int width = client.right - client.left, height = client.bottom - client.top;
    std::printf("client area %d x %d at %u dpi\n", width, height, dpi);
    if (argc > 1 && dpi != static_cast<UINT>(std::atoi(argv[1]))) fail("the window is not at the scale asked for");
    if (width != MulDiv(660, dpi, 96) || height != MulDiv(400, dpi, 96))
        fail("the client area is not 660 x 400 logical");
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    std::printf("style 0x%08llX\n", static_cast<unsigned long long>(style));
    if (style & WS_MAXIMIZEBOX) fail("the window has a maximize box");
    if (style & WS_THICKFRAME) fail("the window has a sizing border");
    if (!(style & WS_CAPTION) || !(style & WS_SYSMENU) || !(style & WS_MINIMIZEBOX))
        fail("the window lacks its caption, system menu or minimize box");
    if (GetParent(window) != nullptr) fail("the window is not a top-level window");

    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(twin.hProcess, 30000) != WAIT_OBJECT_0) {
        fail("the twin did not end within 30 s of its window being closed");
        TerminateProcess(twin.hProcess, 1);
        WaitForSingleObject(twin.hProcess, 5000);
    } else {
        DWORD code = 1;
        GetExitCodeProcess(twin.hProcess, &code);
        std::printf("closed: the twin ended with %lu\n", code);
        if (code != 0) fail("closing the window did not end the program with 0");
    }
    CloseHandle(twin.hThread);
    CloseHandle(twin.hProcess);
    return failures == 0 ? 0 : 1;
}

/*
 * Queues tasks and runs them from a message-only window's procedure, so they run only while the
 * owning thread pumps messages. post() adds a task and a message; dispatching that message leads
 * through window_procedure to run_one(). pump_until() supplies the loop when a test has none.
 */
#include "tests/support/webview2/later_tasks.h"

#include <algorithm>
#include <stdexcept>

namespace vexu::testing::webview2 {

namespace {

constexpr UINT kRunOne = WM_APP + 0x57;
constexpr const wchar_t* kClassName = L"VexuFakeWebView2Completions";

}  // namespace

LaterTasks::LaterTasks() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    // A second runtime of the same program registers the class again; that failure is expected.
    RegisterClassExW(&window_class);
    window_ =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_) throw std::runtime_error("the fake runtime could not make its message window");
    // Until this is set, window_procedure finds null and skips run_one().
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LaterTasks::~LaterTasks() {
    // Cleared before the window goes, so a late message cannot reach a half-destroyed object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

void LaterTasks::post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    // One message a task, so that tasks interleave with the loop's other messages as completions do.
    PostMessageW(window_, kRunOne, 0, 0);
}

void LaterTasks::run_one() {
    if (tasks_.empty()) return;
    // Taken off the queue before it runs, so a task that pumps messages itself starts the next
    // task and not itself again.
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
}

LRESULT CALLBACK LaterTasks::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunOne) {
        if (auto* tasks = reinterpret_cast<LaterTasks*>(GetWindowLongPtrW(window, GWLP_USERDATA))) tasks->run_one();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool pump_until(const std::function<bool()>& done, DWORD limit_ms) {
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Waits at most 10 ms, so `done` is checked again even when no message arrives; with 3 ms
        // left it waits 3. MWMO_INPUTAVAILABLE also wakes it for input already seen but still
        // queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

void pump_for(DWORD ms) {
    pump_until([] { return false; }, ms);
}

}  // namespace vexu::testing::webview2

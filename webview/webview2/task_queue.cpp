/*
 * Hands work from any thread to the loop's thread by way of a window message. post() adds a task
 * to the list under the mutex and wakes the window only if the list was empty. The window
 * procedure then finds its queue through the window's user data and runs what has gathered.
 * close() takes the list, the window handle and the right to post away under the same mutex.
 */
#include "webview/webview2/task_queue.h"

#include <string>

#include "webview/webview2/com.h"

namespace vexu::webview::webview2 {
namespace {

constexpr wchar_t kClassName[] = L"VexuTaskWindow";
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

Result<std::shared_ptr<TaskQueue>> TaskQueue::create() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    // A second loop in the same process finds the class registered already.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return make_error("failed to register the task window's class: " +
                          hresult_text(HRESULT_FROM_WIN32(::GetLastError())));

    std::shared_ptr<TaskQueue> queue(new TaskQueue(::GetCurrentThreadId()));
    queue->window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (queue->window_ == nullptr)
        return make_error("failed to create the task window: " + hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
    ::SetWindowLongPtrW(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    return queue;
}

TaskQueue::~TaskQueue() {
    // The last owner may be a worker that answered late; only the loop's thread may destroy the window, which
    // close() did already when the loop ended.
    if (window_ != nullptr && on_loop_thread()) ::DestroyWindow(window_);
}

void TaskQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    bool first = tasks_.empty();
    tasks_.push_back(std::move(task));
    // Under the lock, so that close() cannot destroy the window in between.
    if (first) ::PostMessageW(window_, kRunTasks, 0, 0);
}

void TaskQueue::run_or_post(std::function<void()> task) {
    if (on_loop_thread()) {
        task();
        return;
    }
    post(std::move(task));
}

void TaskQueue::close() {
    // Declared outside the locked block, so the dropped tasks are destroyed once the mutex is
    // free: a destructor among them may call post(), which locks it again.
    std::deque<std::function<void()>> dropped;
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
        std::swap(window, window_);
    }
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
}

// Takes the whole list first and runs it unlocked, so a task may itself post. If three tasks wait,
// one message runs all three; a task posted meanwhile finds the list empty and sends the next
// message.
void TaskQueue::run_batch() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) task();
}

LRESULT CALLBACK TaskQueue::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTasks) {
        // The pointer is null until create() has set it and again once close() has cleared it; a
        // message arriving then runs nothing.
        if (auto* queue = reinterpret_cast<TaskQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) queue->run_batch();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vexu::webview::webview2

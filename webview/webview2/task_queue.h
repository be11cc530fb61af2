#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "webview/webview2/sdk.h"

namespace vexu::webview::webview2 {

// Tasks for the loop's thread, which owns every window and every WebView2 object. A hidden message-only window
// carries them: the thread that makes the queue non-empty posts it one message, and the window runs the whole
// batch, in order, so however fast a download sends progress the thread's message queue holds one message for
// it. Tasks can be posted before any window exists and after the last one is gone.
class TaskQueue {
public:
    // Made on the loop's thread, which it then belongs to.
    static Result<std::shared_ptr<TaskQueue>> create();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Runs `task` later on the loop's thread. Callable from any thread; dropped once the queue is closed.
    void post(std::function<void()> task);

    // Runs `task` at once when called on the loop's thread, and otherwise posts it.
    void run_or_post(std::function<void()> task);

    bool on_loop_thread() const { return ::GetCurrentThreadId() == thread_; }

    // The loop has ended: tasks still waiting or posted later are dropped. Loop's thread only.
    void close();

private:
    explicit TaskQueue(DWORD thread) : thread_(thread) {}
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_batch();

    const DWORD thread_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
};

}  // namespace vexu::webview::webview2

#pragma once

#include <windows.h>

#include <deque>
#include <functional>

namespace vexu::testing::webview2 {

// Runs tasks later on the thread that made it, from a message of that thread's loop, the way the runtime hands
// over completions: whoever pumps the thread's messages (the back end's loop, or a test) runs them, in order.
class LaterTasks {
public:
    LaterTasks();
    LaterTasks(const LaterTasks&) = delete;
    LaterTasks& operator=(const LaterTasks&) = delete;
    ~LaterTasks();

    // From the thread that made it only.
    void post(std::function<void()> task);

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_one();

    HWND window_ = nullptr;
    std::deque<std::function<void()>> tasks_;
};

// Pumps the calling thread's messages until `done` holds or `limit` has passed; gives whether it holds.
bool pump_until(const std::function<bool()>& done, DWORD limit_ms = 10000);
// Pumps the calling thread's messages for `ms` milliseconds.
void pump_for(DWORD ms);

}  // namespace vexu::testing::webview2

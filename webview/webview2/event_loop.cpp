#include <filesystem>
#include <string>
#include <system_error>

#include "webview/webview2/com.h"
#include "webview/webview2/environment_factory.h"
#include "webview/webview2/loader.h"
#include "webview/webview2/task_queue.h"
#include "webview/webview2/web_view.h"
#include "webview/webview2/window.h"

namespace vexu::webview {
namespace webview2 {
namespace {

class Webview2EventLoop final : public EventLoop {
public:
    explicit Webview2EventLoop(EnvironmentFactory factory) : factory_(std::move(factory)) {
        // WebView2 is made, called and heard on one single-threaded apartment: this thread.
        HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        com_initialised_ = SUCCEEDED(com);
        if (FAILED(com) && com != RPC_E_CHANGED_MODE) start_failure_ = "failed to start COM: " + hresult_text(com);
        // The window's size is in logical pixels, measured at each monitor's own scale. When the program's
        // manifest says so already this changes nothing.
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        auto queue = TaskQueue::create();
        if (queue)
            queue_ = *queue;
        else if (start_failure_.empty())
            start_failure_ = queue.error().message;
    }

    ~Webview2EventLoop() override {
        if (queue_) queue_->close();
        if (com_initialised_) ::CoUninitialize();
    }

    int run(std::function<void()> on_ready) override {
        // Without a task window nothing could be posted, but the caller still learns of it when it creates its
        // window, so that start-up fails as it does for any window that cannot be made.
        if (!queue_) {
            on_ready();
            return exit_code_;
        }
        queue_->post(std::move(on_ready));
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return exit_code_;
    }

    void quit(int code) override {
        if (!queue_) return;
        queue_->post([this, code] {
            if (quitting_) return;
            quitting_ = true;
            exit_code_ = code;
            ::PostQuitMessage(code);
        });
    }

    void post(std::function<void()> task) override {
        if (queue_) queue_->post(std::move(task));
    }

    Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override {
        if (!start_failure_.empty()) return make_error(start_failure_);
        auto window = VEXU_TRY(Webview2Window::create(options, [this] {
            // The last window gone ends the loop with 0, as a closed application does.
            if (--open_windows_ == 0) quit(0);
        }));
        ++open_windows_;
        return std::unique_ptr<Window>(std::move(window));
    }

    Result<std::shared_ptr<WebView>> create_webview(Window& window, WebViewOptions options) override {
        auto* own = dynamic_cast<Webview2Window*>(&window);
        if (own == nullptr || own->handle() == nullptr) return make_error("the window is gone");
        std::error_code error;
        std::filesystem::create_directories(options.data_folder, error);
        if (error)
            return make_error("failed to create the web view's data folder " +
                              from_wide(options.data_folder.wstring()) + ": " + error.message());
        // The program's own environments come from the installed runtime, through a loader that is looked for
        // only once a web view is wanted, in the folder the web view keeps its profile in.
        if (!factory_) factory_ = VEXU_TRY(load_runtime_loader(options.data_folder));
        auto view = VEXU_TRY(Webview2WebView::create(*own, std::move(options), factory_, queue_));
        return std::shared_ptr<WebView>(std::move(view));
    }

private:
    EnvironmentFactory factory_;
    std::shared_ptr<TaskQueue> queue_;
    std::string start_failure_;
    bool com_initialised_ = false;
    bool quitting_ = false;
    int exit_code_ = 0;
    int open_windows_ = 0;
};

}  // namespace

std::unique_ptr<EventLoop> make_event_loop(EnvironmentFactory factory) {
    return std::make_unique<Webview2EventLoop>(std::move(factory));
}

}  // namespace webview2

std::unique_ptr<EventLoop> make_event_loop() { return webview2::make_event_loop(nullptr); }

}  // namespace vexu::webview

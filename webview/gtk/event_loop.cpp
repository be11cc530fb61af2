#include <gtk/gtk.h>

#include <atomic>

#include "webview/gtk/main_thread.h"
#include "webview/gtk/web_view.h"
#include "webview/gtk/window.h"
#include "webview/webview.h"

namespace vexu::webview {
namespace gtk {
namespace {

class GtkEventLoop final : public EventLoop {
public:
    GtkEventLoop() : display_ready_(gtk_init_check(nullptr, nullptr)) {}

    int run(std::function<void()> on_ready) override {
        if (!display_ready_) return exit_code_;
        post_to_main(std::move(on_ready));
        gtk_main();
        return exit_code_;
    }

    void quit(int code) override {
        post_to_main([this, code] {
            if (quitting_) return;
            quitting_ = true;
            exit_code_ = code;
            gtk_main_quit();
        });
    }

    void post(std::function<void()> task) override { post_to_main(std::move(task)); }

    Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override {
        if (!display_ready_) return make_error("cannot open the display");
        ++open_windows_;
        return std::unique_ptr<Window>(new GtkWindowHandle(options, [this] {
            // The last window gone ends the loop with 0, as a closed application does.
            if (--open_windows_ == 0) quit(0);
        }));
    }

    Result<std::shared_ptr<WebView>> create_webview(Window& window, WebViewOptions options) override {
        auto* gtk_window = dynamic_cast<GtkWindowHandle*>(&window);
        if (gtk_window == nullptr || gtk_window->widget() == nullptr) return make_error("the window is gone");
        auto view = GtkWebView::create(*gtk_window, std::move(options));
        if (!view) return view.take_error();
        return std::shared_ptr<WebView>(std::move(view).value());
    }

private:
    bool display_ready_;
    bool quitting_ = false;
    int exit_code_ = 0;
    int open_windows_ = 0;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<EventLoop> make_event_loop() { return std::make_unique<gtk::GtkEventLoop>(); }

}  // namespace vexu::webview

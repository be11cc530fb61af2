#include <gtk/gtk.h>

#include <atomic>
#include <string>

#include "webview/gtk/main_thread.h"
#include "webview/gtk/web_view.h"
#include "webview/gtk/window.h"
#include "webview/webview.h"

namespace vexu::webview {
namespace gtk {
namespace {

// Why GTK could not start, in words a person who started the program from a script can act on.
std::string display_failure() {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    bool has_x11 = x11 != nullptr && *x11 != '\0';
    bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x11 && !has_wayland) return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string failure = "cannot open the display";
    if (has_wayland) failure += std::string(" WAYLAND_DISPLAY=\"") + wayland + "\"";
    if (has_x11) failure += std::string(has_wayland ? " or" : "") + " DISPLAY=\"" + x11 + "\"";
    return failure;
}

class GtkEventLoop final : public EventLoop {
public:
    GtkEventLoop() : display_ready_(gtk_init_check(nullptr, nullptr)) {}

    int run(std::function<void()> on_ready) override {
        // Without a display there is no loop to run, but the caller still learns of it when it creates its
        // window, so that start-up fails as it does for any window that cannot be made instead of ending quietly.
        if (!display_ready_) {
            on_ready();
            return exit_code_;
        }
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
        if (!display_ready_) return make_error(display_failure());
        ++open_windows_;
        return std::unique_ptr<Window>(new GtkWindowHandle(options, [this] {
            // The last window gone ends the loop with 0, as a closed application does.
            if (--open_windows_ == 0) quit(0);
        }));
    }

    Result<std::shared_ptr<WebView>> create_webview(Window& window, WebViewOptions options) override {
        auto* gtk_window = dynamic_cast<GtkWindowHandle*>(&window);
        if (gtk_window == nullptr || gtk_window->widget() == nullptr) return make_error("the window is gone");
        auto view = VEXU_TRY(GtkWebView::create(*gtk_window, std::move(options)));
        return std::shared_ptr<WebView>(std::move(view));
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

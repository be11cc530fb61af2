#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "webview/webview.h"

namespace vexu::webview::gtk {

class GtkWindowHandle final : public Window {
public:
    // `on_destroyed` runs when the system or the user destroys the window.
    GtkWindowHandle(const WindowOptions& options, std::function<void()> on_destroyed);
    ~GtkWindowHandle() override;
    GtkWindowHandle(const GtkWindowHandle&) = delete;
    GtkWindowHandle& operator=(const GtkWindowHandle&) = delete;

    const std::string& label() const override { return label_; }
    std::uint64_t native_id() const override;

    GtkWindow* widget() const { return window_; }
    const WindowOptions& options() const { return options_; }

    // Puts the web view into the client area at the window's size, then shows and focuses the window.
    void place_content(GtkWidget* content);

private:
    static void on_destroy(GtkWidget* widget, gpointer self);

    std::string label_;
    WindowOptions options_;
    GtkWindow* window_ = nullptr;  // cleared by GTK's weak pointer when the window is destroyed
    std::function<void()> on_destroyed_;
};

}  // namespace vexu::webview::gtk

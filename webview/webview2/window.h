#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "webview/webview.h"
#include "webview/webview2/sdk.h"

namespace vexu::webview::webview2 {

// A top-level window whose client area is the web view's. Its size is the client area's, in logical pixels: the
// window measures it at its monitor's scale when made and again whenever it moves to a monitor of another scale.
class Webview2Window final : public Window {
public:
    // `on_destroyed` runs once the window is gone, whoever ended it.
    static Result<std::unique_ptr<Webview2Window>> create(const WindowOptions& options,
                                                          std::function<void()> on_destroyed);
    ~Webview2Window() override;

    const std::string& label() const override { return label_; }
    std::uint64_t native_id() const override { return reinterpret_cast<std::uintptr_t>(window_); }

    // Null once the window is gone.
    HWND handle() const { return window_; }
    RECT client_area() const;

    // What shows in the client area: told of each new size, and told once, before the window goes, that it goes.
    void set_content(std::function<void(const RECT&)> resized, std::function<void()> closing);

    // Shows the window as its options ask, once its content is in place.
    void show();

private:
    explicit Webview2Window(const WindowOptions& options, std::function<void()> on_destroyed);
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void fit_client_area(UINT dpi);

    std::string label_;
    WindowOptions options_;
    std::function<void()> on_destroyed_;
    std::function<void(const RECT&)> resized_;
    std::function<void()> closing_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    DWORD style_ = 0;
};

}  // namespace vexu::webview::webview2

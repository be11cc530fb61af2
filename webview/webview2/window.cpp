/*
 * Makes and runs one native window whose size is set by its client area, and passes its resizing
 * and its end on to callbacks. Creation registers the shared class, makes the window and then ties
 * it to its object, so from then on messages go through a static procedure to the object's own
 * handler. Content attached later hears of new sizes until the window is destroyed. Destruction
 * may start with the window or with the owning object, and both ways meet in the WM_DESTROY
 * handling, which clears the shared handle so that the window is destroyed once.
 */
#include "webview/webview2/window.h"

#include <cmath>
#include <cstring>

#include "webview/webview2/com.h"

namespace vexu::webview::webview2 {
namespace {

constexpr wchar_t kClassName[] = L"VexuWindow";

// The window's icon from its options' RGBA pixels: a 32-bit top-down colour bitmap with its own alpha.
HICON make_icon(const Icon& icon) {
    // The pixel loop relies on this exact match: a 32 by 32 icon must bring 4096 bytes. Widening
    // before multiplying keeps large sizes from overflowing int.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = icon.width;
    // A negative height puts the top row first, so source and bitmap share the same byte offsets.
    header.bV5Height = -icon.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* pixels = static_cast<std::uint8_t*>(bits);
    // Red and blue trade places because the masks above put blue in the lowest byte: 10, 20, 30,
    // 255 becomes 30, 20, 10, 255.
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        pixels[i] = icon.rgba[i + 2];
        pixels[i + 1] = icon.rgba[i + 1];
        pixels[i + 2] = icon.rgba[i];
        pixels[i + 3] = icon.rgba[i + 3];
    }
    HBITMAP mask = ::CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    // The icon gets its own copies of both bitmaps, so they are deleted here whether or not it was
    // made.
    HICON made = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    ::DeleteObject(colour);
    return made;
}

Result<void> register_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // Messages sent during creation get default handling, since no object is attached to the
    // window yet.
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    // Each window registers the class again, so finding it already there counts as success.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return make_error("failed to register the window class: " + hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
    return {};
}

}  // namespace

Webview2Window::Webview2Window(const WindowOptions& options, std::function<void()> on_destroyed)
    : label_(options.label), options_(options), on_destroyed_(std::move(on_destroyed)) {}

Result<std::unique_ptr<Webview2Window>> Webview2Window::create(const WindowOptions& options,
                                                               std::function<void()> on_destroyed) {
    VEXU_TRY(register_class());
    // The object lives on the heap because the window keeps its raw address, which must not change
    // when ownership moves to the caller.
    std::unique_ptr<Webview2Window> window(new Webview2Window(options, std::move(on_destroyed)));
    // A fixed window has no sizing border and no maximize box; the system menu gives the close button.
    window->style_ = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (options.minimizable) window->style_ |= WS_MINIMIZEBOX;
    if (options.maximizable && options.resizable) window->style_ |= WS_MAXIMIZEBOX;
    if (options.resizable) window->style_ |= WS_THICKFRAME;
    std::wstring title = to_wide(options.title);
    HWND handle =
        ::CreateWindowExW(0, kClassName, title.c_str(), window->style_, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (handle == nullptr)
        return make_error("failed to create the window: " + hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
    window->window_ = handle;
    ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    ::SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure));
    if (!options.closable)
        ::EnableMenuItem(::GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    if (options.icon) {
        window->icon_ = make_icon(*options.icon);
        // An unusable icon doesn't stop creation; the window simply keeps the default one.
        if (window->icon_ != nullptr) {
            ::SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_));
            ::SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_));
        }
    }
    window->fit_client_area(::GetDpiForWindow(handle));
    return window;
}

Webview2Window::~Webview2Window() {
    if (window_ != nullptr) {
        // Nobody is told any more: the owner is going.
        on_destroyed_ = nullptr;
        ::DestroyWindow(window_);
    }
    // Destroyed after the window, which uses it until then.
    if (icon_ != nullptr) ::DestroyIcon(icon_);
}

void Webview2Window::fit_client_area(UINT dpi) {
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    // At 144 DPI the scale is 1.5, so 800 by 600 logical pixels become a client area of 1200 by
    // 900; the frame is then added around it.
    RECT frame{0, 0, static_cast<LONG>(std::lround(options_.width * scale)),
               static_cast<LONG>(std::lround(options_.height * scale))};
    ::AdjustWindowRectExForDpi(&frame, style_, FALSE, 0, dpi);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Webview2Window::client_area() const {
    RECT area{};
    if (window_ != nullptr) ::GetClientRect(window_, &area);
    return area;
}

void Webview2Window::set_content(std::function<void(const RECT&)> resized, std::function<void()> closing) {
    resized_ = std::move(resized);
    closing_ = std::move(closing);
    // Content attached after creation has missed the first sizing, so it is told the present size
    // at once.
    if (resized_) resized_(client_area());
}

void Webview2Window::show() {
    if (window_ == nullptr || !options_.visible) return;
    ::ShowWindow(window_, options_.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
    ::UpdateWindow(window_);
    if (options_.focus) ::SetForegroundWindow(window_);
}

LRESULT CALLBACK Webview2Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Webview2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT Webview2Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = window_;
    switch (message) {
        case WM_SIZE:
            // A minimized window has an empty client area, so the content keeps its last size.
            if (resized_ && wparam != SIZE_MINIMIZED) resized_(client_area());
            break;
        case WM_DPICHANGED: {
            // On a monitor of another scale the same logical client area is a different number of pixels.
            fit_client_area(HIWORD(wparam));
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY: {
            // Runs while the handle is still valid, so the content can let go of a live window.
            // Emptying the member first means it can't run twice.
            if (closing_) std::exchange(closing_, nullptr)();
            resized_ = nullptr;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // From here the destructor finds nothing to destroy, and client_area() gives an empty
            // rectangle.
            window_ = nullptr;
            // Comes last and from a local copy, so the callback may delete this object: no member
            // is touched afterwards.
            if (auto destroyed = std::exchange(on_destroyed_, nullptr)) destroyed();
            return 0;
        }
        default: break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vexu::webview::webview2

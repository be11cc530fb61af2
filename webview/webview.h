#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/deliver_once.h"
#include "base/result.h"

// What the host needs of a native window and its embedded web view. The host and the command groups see only
// this; one back end implements it: gtk/ on Linux, webview2/ on Windows.
namespace vexu::webview {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

// The origin at which a web view serves the host's scheme `scheme` ("page", "ipc"): each back end has its own form
// of it, "page://localhost" on WebKitGTK and "http://page.localhost" on WebView2.
std::string scheme_origin(std::string_view scheme);

// The value of the first header named `name` (compared without case), or nothing.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A request the web view made to one of the host's schemes.
struct Request {
    std::string method;
    std::string url;  // the full address: scheme, host, path, query and fragment
    Headers headers;
    Bytes body;
    // The label of the web view that sent it; empty when that web view is gone.
    std::string webview_label;
};

struct Response {
    int status = 200;
    Headers headers;
    Bytes body;
};

// Answers one request, at most once (DeliverOnce): a request whose responder is dropped unanswered is never
// answered at all. Callable from any thread: the back end hands the answer to the web view's own thread.
using Responder = DeliverOnce<Response>;

using SchemeHandler = std::function<void(Request, Responder)>;

// No page sends a body of more than a few KiB; a request whose body is larger than this is refused before more of
// it is read, so that a document cannot make the host hold as much as it likes.
inline constexpr std::size_t kMaxRequestBodyBytes = std::size_t(16) << 20;

// The refusal of such a request: status 413 with the reason, readable by whichever origin sent it.
Response body_too_large_response();

// A text that a document posted to the message port, with the address of the document that posted it.
struct Message {
    std::string text;
    std::string document_url;
    std::string webview_label;
};
using MessageHandler = std::function<void(Message)>;

struct WebViewOptions {
    std::string label = "main";
    // Where the web view keeps its profile; created with its parents when missing.
    std::filesystem::path data_folder;
    // Start arguments for engines that take them; ignored where they mean nothing.
    std::vector<std::string> start_arguments;
    // Run in every document of the start address's origin, before the document's own scripts, in this order.
    std::vector<std::string> document_start_scripts;
    // Scheme name ("page", "ipc") to its handler, which answers every request to scheme_origin(name).
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    MessageHandler on_message;
    // The web view's documents come from this address's origin alone: every navigation elsewhere, and every
    // frame from elsewhere, is refused.
    std::string start_url;
    // Places, each "scheme://host" on any port, whose documents a frame may show too, and which get the
    // document-start scripts; never the top document. The program names none; a test program may, to see how
    // the host treats a foreign document.
    std::vector<std::string> frame_places;
    // Called on the web view's thread, with the reason in words, when the process that renders the page ends
    // without being asked to: the page and everything it was doing are gone.
    std::function<void(std::string reason)> on_page_lost;
};

class WebView {
public:
    virtual ~WebView() = default;

    virtual const std::string& label() const = 0;

    // Runs script text in the current document. Callable from any thread; scripts queued before the web view's
    // thread gets to them may be run together, each in order and each guarded against the others' exceptions.
    virtual void run_script(std::string script) = 0;

    virtual void navigate(const std::string& url) = 0;

    // Runs the body of an async function in the current document and hands over its settled value as JSON text,
    // or the error. Main thread only. Used by the window-test harness.
    virtual void evaluate(std::string function_body, std::function<void(Result<std::string>)> done) = 0;

    // Writes what the web view shows to a PNG file. Main thread only.
    virtual void snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) = 0;

    // The engine's form-filling settings. Engines without such settings ignore them; an engine that has them but
    // cannot be reached to set them says why.
    virtual Result<void> set_autofill(bool general_autofill, bool password_autosave) = 0;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct WindowOptions {
    std::string label = "main";
    std::string title;
    double width = 800.0;  // logical pixels of the client area
    double height = 600.0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    std::optional<Icon> icon;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // The system's handle of the window, as a number (an X11 window id, or a Windows HWND).
    virtual std::uint64_t native_id() const = 0;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Runs the loop on the calling thread, calls `on_ready` once when it runs, and returns the exit code given
    // to quit(). Closing the last window quits with 0.
    virtual int run(std::function<void()> on_ready) = 0;

    // Asks the loop to end with `code`. Callable from any thread.
    virtual void quit(int code) = 0;

    // Runs `task` later on the loop's thread. Callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) = 0;
    virtual Result<std::shared_ptr<WebView>> create_webview(Window& window, WebViewOptions options) = 0;
};

// The back end chosen at build time.
std::unique_ptr<EventLoop> make_event_loop();

}  // namespace vexu::webview

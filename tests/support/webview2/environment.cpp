/*
 * Builds the objects a host gets before and around a view: the environment, the controllers it
 * creates and the responses it makes for intercepted requests. The environment keeps a reference
 * to every controller and response it makes, so a test can inspect them even after the host has
 * released its own. A controller creates its view at once, while the host hears of the controller
 * later, through a completion run by the runtime.
 */
#include "tests/support/webview2/environment.h"

#include "tests/support/webview2/core_webview.h"

#include "base/text.h"

namespace vexu::testing::webview2 {

namespace {

// Writes edges, not a size: a 100 by 200 rectangle at 10,20 becomes "10,20,110,220".
std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

}  // namespace

FakeWebResourceResponse::FakeWebResourceResponse(Runtime& runtime, IStream* content, int status, std::wstring reason,
                                                 std::wstring headers)
    : ComObject(runtime),
      content_(content),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {}

// Walks the lines and stops at the first match, so a repeated header gives its first value. Lines
// without a colon are skipped.
std::optional<std::string> FakeWebResourceResponse::header(std::string_view name) const {
    // Must stay a named local: the views below point into it, which is why the value is copied
    // into a string on return.
    std::string text = headers();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        // The last line need not end in CRLF. For "A: 1\r\nB: 2" the lines are 0 to 4 and 6 to 10;
        // start then becomes 12, past the size of 10, and the loop ends.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        auto colon = line.find(':');
        if (colon != std::string_view::npos && equal_ignoring_ascii_case(line.substr(0, colon), name)) {
            // Only leading spaces are dropped; tabs and trailing spaces stay in the value.
            auto value = line.substr(colon + 1);
            while (value.starts_with(' ')) value.remove_prefix(1);
            return std::string(value);
        }
        start = end + 2;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> FakeWebResourceResponse::body() const {
    std::vector<std::uint8_t> bytes;
    if (!content_) return bytes;
    // The stream is shared, not copied, and may have been read already, so it is rewound first.
    // Afterwards its position is at the end of what was read, for other holders too.
    LARGE_INTEGER start{};
    content_->Seek(start, STREAM_SEEK_SET, nullptr);
    std::uint8_t buffer[16384];
    // Bounded: a stream that never ends stops the test at 64 MiB.
    while (bytes.size() < (64u << 20)) {
        ULONG read = 0;
        HRESULT result = content_->Read(buffer, sizeof buffer, &read);
        // Appended before the result is checked, so bytes delivered along with a failure are kept.
        bytes.insert(bytes.end(), buffer, buffer + read);
        // A read of 0 bytes marks the end, since a stream may report its end with a success code.
        if (FAILED(result) || read == 0) break;
    }
    return bytes;
}

HRESULT FakeWebResourceResponse::get_Content(IStream** content) {
    return get_object("ICoreWebView2WebResourceResponse::get_Content", content_, content);
}

HRESULT FakeWebResourceResponse::get_StatusCode(int* status) {
    return get_value("ICoreWebView2WebResourceResponse::get_StatusCode", status_, status);
}

HRESULT FakeWebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
    return get_text("ICoreWebView2WebResourceResponse::get_ReasonPhrase", reason_, reason);
}

FakeController::FakeController(Runtime& runtime, HWND parent)
    : ComObject(runtime), parent_(parent), core_(make_fake<FakeCoreWebView2>(runtime)) {}

FakeCoreWebView2* FakeController::core() const { return core_.Get(); }

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** core) {
    return get_object("ICoreWebView2Controller::get_CoreWebView2", core_, core);
}

HRESULT FakeController::get_IsVisible(BOOL* visible) {
    return get_value("ICoreWebView2Controller::get_IsVisible", visible_, visible);
}

HRESULT FakeController::put_IsVisible(BOOL visible) {
    return put_flag("ICoreWebView2Controller::put_IsVisible", visible_, visible);
}

HRESULT FakeController::get_Bounds(RECT* bounds) {
    return get_value("ICoreWebView2Controller::get_Bounds", bounds_, bounds);
}

// Records the edges even when the call is refused; the stored bounds change only on success.
HRESULT FakeController::put_Bounds(RECT bounds) {
    HRESULT result = runtime().enter("ICoreWebView2Controller::put_Bounds", rect_text(bounds));
    if (SUCCEEDED(result)) bounds_ = bounds;
    return result;
}

HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    return runtime().enter("ICoreWebView2Controller::MoveFocus", std::to_string(reason));
}

HRESULT FakeController::get_ParentWindow(HWND* parent) {
    return get_value("ICoreWebView2Controller::get_ParentWindow", parent_, parent);
}

HRESULT FakeController::NotifyParentWindowPositionChanged() {
    return runtime().enter("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
}

// Merely sets a flag. The view is kept and later calls are still answered, so a test for use after
// closing has to look at the order of recorded calls.
HRESULT FakeController::Close() {
    HRESULT result = runtime().enter("ICoreWebView2Controller::Close");
    if (SUCCEEDED(result)) closed_ = true;
    return result;
}

HRESULT FakeController::get_AllowExternalDrop(BOOL* allow) {
    return get_value("ICoreWebView2Controller4::get_AllowExternalDrop", allow_external_drop_, allow);
}

HRESULT FakeController::put_AllowExternalDrop(BOOL allow) {
    return put_flag("ICoreWebView2Controller4::put_AllowExternalDrop", allow_external_drop_, allow);
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    const std::string call = "ICoreWebView2Environment::CreateCoreWebView2Controller";
    // The window handle is recorded as a decimal number.
    HRESULT result = runtime().enter(call, std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
    if (FAILED(result)) return result;
    // Comes after enter, so a call without a handler is still recorded. Unlike in ExecuteScript, a
    // handler is required, being the only way to receive the controller.
    if (!handler) return E_POINTER;
    Runtime::Outcome outcome = runtime().outcome_of(call);
    ComPtr<FakeController> controller;
    if (outcome.give_object) {
        controller = make_fake<FakeController>(runtime(), parent);
        // Stored now, not on completion, so a test can reach the controller before the host does.
        controllers_.push_back(controller);
    }
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    // Without an object the captured pointer is empty and the handler gets null beside the result.
    // The captured references keep handler and controller alive until then.
    runtime().complete(call, [done, outcome, controller] { done->Invoke(outcome.result, controller.Get()); });
    return S_OK;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** response) {
    // Checked before enter, so such a call is not recorded.
    if (!response) return E_POINTER;
    *response = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2Environment::CreateWebResourceResponse", std::to_string(status));
    if (FAILED(result)) return result;
    // Null texts become empty ones, because building a wstring from a null pointer is undefined.
    auto made =
        make_fake<FakeWebResourceResponse>(runtime(), content, status, reason ? reason : L"", headers ? headers : L"");
    // The list takes its own reference first; Detach then gives the remaining one to the caller
    // and empties `made`. In the other order the list would store a null entry.
    responses_.push_back(made);
    *response = made.Detach();
    return S_OK;
}

HRESULT FakeEnvironment::get_BrowserVersionString(LPWSTR* version) {
    return get_text("ICoreWebView2Environment::get_BrowserVersionString", L"0.0.0.0 (fake)", version);
}

}  // namespace vexu::testing::webview2

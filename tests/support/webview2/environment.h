#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/webview2/com_object.h"

namespace vexu::testing::webview2 {

// The answer the code under test made for a request: what CreateWebResourceResponse was given.
class FakeWebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    FakeWebResourceResponse(Runtime& runtime, IStream* content, int status, std::wstring reason, std::wstring headers);

    int status() const { return status_; }
    std::string reason() const { return narrow(reason_.c_str()); }
    // The headers as given: "Name: value" lines joined by CRLF.
    std::string headers() const { return narrow(headers_.c_str()); }
    // The value of the first header line named `name` (compared without case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // The whole stream from its start; empty for a null stream.
    std::vector<std::uint8_t> body() const;
    bool has_content() const { return content_ != nullptr; }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;

private:
    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    std::wstring headers_;
};

class FakeController final : public ComObject<ICoreWebView2Controller4> {
public:
    FakeController(Runtime& runtime, HWND parent);

    FakeCoreWebView2* core() const;
    HWND parent() const { return parent_; }
    RECT bounds() const { return bounds_; }
    bool closed() const { return closed_; }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override;
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override;

private:
    HWND parent_;
    ComPtr<FakeCoreWebView2> core_;
    RECT bounds_{};
    BOOL visible_ = TRUE;
    BOOL allow_external_drop_ = TRUE;
    bool closed_ = false;
};

class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
public:
    explicit FakeEnvironment(Runtime& runtime) : ComObject(runtime) {}

    // The controllers made so far, the last one last.
    const std::vector<ComPtr<FakeController>>& controllers() const { return controllers_; }
    // The responses made so far, in order.
    const std::vector<ComPtr<FakeWebResourceResponse>>& responses() const { return responses_; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;

private:
    std::vector<ComPtr<FakeController>> controllers_;
    std::vector<ComPtr<FakeWebResourceResponse>> responses_;
};

}  // namespace vexu::testing::webview2

/*
 * Holds the settings a WebView2 environment is created with, in an object that is read through COM
 * calls. make_environment_options widens the start arguments and hands them to that object, whose
 * other values begin at fixed defaults. Text getters go through copy_out, so each caller receives
 * a buffer of its own, while setters overwrite the stored member.
 */
#include "webview/webview2/environment_options.h"

#include <cwchar>

namespace vexu::webview::webview2 {
namespace {

// The runtime version that the SDK's interfaces were published with: an older runtime may lack some of them.
constexpr wchar_t kTargetBrowserVersion[] = VEXU_WEBVIEW2_TARGET_VERSION;

// The copy comes from the COM task allocator because the caller of such a getter frees it with
// CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    // One unit more than the text for the terminator: "ab" takes 3 units, 6 bytes on Windows. An
    // empty text still yields a valid, empty string.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(*out, text.c_str(), text.size() + 1);
    return S_OK;
}

// The newer options interfaces are not offered, so the runtime keeps its defaults for what they hold.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring arguments)
        : ComObject(IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    // Null counts as empty here and in the other text setters, since a std::wstring cannot be
    // assigned from a null pointer.
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = allow_single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        allow_single_sign_on_ = allow;
        return S_OK;
    }

private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_ = kTargetBrowserVersion;
    BOOL allow_single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::string browser_arguments) {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    // Attach takes the pointer over without adding a reference, so the new object is not counted
    // twice.
    options.Attach(new EnvironmentOptions(to_wide(browser_arguments)));
    return options;
}

}  // namespace vexu::webview::webview2

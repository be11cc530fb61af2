/*
 * Declares the COM objects that play a WebView2 event's arguments: web resource requests with
 * their headers and deferral, web messages, navigation starts, new windows and process failures. A
 * test builds one from narrow strings and SDK enum values, and the code under test reads it and
 * writes back through the SDK interface. Accessors outside that interface, such as answered(),
 * cancelled() and handled(), then show the test what the handler did. A request event nests
 * further objects: the arguments hold the request, which in turn holds its content stream and
 * headers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/webview2/com_object.h"
#include "tests/support/webview2/environment.h"

namespace vexu::testing::webview2 {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Owns its list instead of pointing into the header object, so it can outlive that object. With
// two headers the positions 0 and 1 name a header and 2 is past the end; with an empty list the
// starting 0 is already past the end.
class FakeHeadersIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
public:
    FakeHeadersIterator(Runtime& runtime, HeaderList headers) : ComObject(runtime), headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override;
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override;

private:
    HeaderList headers_;
    std::size_t at_ = 0;
};

// The headers are a list of pairs, not a map, so a name may occur twice and the order given by the
// test is kept.
class FakeHttpRequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
public:
    FakeHttpRequestHeaders(Runtime& runtime, HeaderList headers) : ComObject(runtime), headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override;
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override;
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override;

private:
    // Gives a new list by value, which can be moved straight into a FakeHeadersIterator without
    // tying that iterator to this object.
    HeaderList matching(LPCWSTR name) const;

    HeaderList headers_;
};

// A request as the runtime shows it. A body of std::nullopt gives a null content stream, as for a GET.
struct RequestSpec {
    // The one member without a default of its own: a spec with just a URI is a GET of a document
    // with no extra headers and no body.
    std::string uri;
    std::string method = "GET";
    HeaderList headers = {};
    // An empty vector is not the same as std::nullopt: it stands for a body that is present but
    // has zero bytes.
    std::optional<std::vector<std::uint8_t>> body = std::nullopt;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
};

class FakeWebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    FakeWebResourceRequest(Runtime& runtime, const RequestSpec& spec);

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

private:
    // Held as UTF-16, the form that the LPWSTR getters have to give out, while the spec has narrow
    // strings.
    std::wstring uri_;
    std::wstring method_;
    ComPtr<IStream> content_;
    ComPtr<FakeHttpRequestHeaders> headers_;
};

// Keeps a count where a flag would do for answered(), so a test can tell a deferral completed
// twice from one completed once.
class FakeDeferral final : public ComObject<ICoreWebView2Deferral> {
public:
    explicit FakeDeferral(Runtime& runtime) : ComObject(runtime) {}
    int completions() const { return completions_; }
    HRESULT STDMETHODCALLTYPE Complete() override;

private:
    int completions_ = 0;
};

// The order of put_Response and Complete does not matter to answered(), which looks at the state
// reached. A response with no deferral is answered; a response with a deferral at 0 completions is
// not yet; a completed deferral without a response is not either. The raw pointers from response()
// and deferral() carry no reference for the caller, so use them only while these arguments are
// alive.
class FakeWebResourceRequestedEventArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    FakeWebResourceRequestedEventArgs(Runtime& runtime, const RequestSpec& spec);

    // The response put, or null.
    FakeWebResourceResponse* response() const;
    // The deferral taken, or null.
    FakeDeferral* deferral() const { return deferral_.Get(); }
    // Shows a response that was put more than once, which response() alone cannot, as it gives a
    // single object.
    int responses_put() const { return responses_put_; }
    // Whether the request has its answer: a response put and, when deferred, the deferral completed.
    bool answered() const { return response_ && (!deferral_ || deferral_->completions() > 0); }

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

private:
    ComPtr<FakeWebResourceRequest> request_;
    // Held as the SDK interface because that is the type put_Response accepts; response() gives
    // the fake's own type.
    ComPtr<ICoreWebView2WebResourceResponse> response_;
    ComPtr<FakeDeferral> deferral_;
    // Has no initializer, so the constructor must set it or get_ResourceContext would read an
    // indeterminate value.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    int responses_put_ = 0;
};

// The default for `json` is the JSON literal null, so passing std::nullopt alone still makes a
// well-formed message that is not a string.
class FakeWebMessageReceivedEventArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // A message that is a string when `text` is given, else the JSON value `json`, from the document `source`.
    FakeWebMessageReceivedEventArgs(Runtime& runtime, std::string source, std::optional<std::string> text,
                                    std::string json = "null");

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

private:
    std::wstring source_;
    // The optional keeps an empty string message apart from a message that is no string, which is
    // the difference TryGetWebMessageAsString reports.
    std::optional<std::wstring> text_;
    std::wstring json_;
};

// For NavigationStarting and FrameNavigationStarting.
class FakeNavigationStartingEventArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    FakeNavigationStartingEventArgs(Runtime& runtime, std::string uri, bool redirected = false);
    // BOOL is an integer, so a nonzero value other than TRUE also counts as cancelled.
    bool cancelled() const { return cancel_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    std::wstring uri_;
    BOOL redirected_;
    // Starts as FALSE, so a navigation that no handler touches counts as allowed.
    BOOL cancel_ = FALSE;
};

// Handled and the new window are separate answers: a handler that blocks a popup sets Handled and
// gives no window, so a test should check both.
class FakeNewWindowRequestedEventArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    FakeNewWindowRequestedEventArgs(Runtime& runtime, std::string uri);
    bool handled() const { return handled_; }
    bool new_window_given() const { return new_window_ != nullptr; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;

private:
    std::wstring uri_;
    // Holds a reference, so a window given by the handler stays alive at least as long as these
    // arguments do.
    ComPtr<ICoreWebView2> new_window_;
    BOOL handled_ = FALSE;
};

// Offers ICoreWebView2ProcessFailedEventArgs2, with its reason, unless the runtime offers only the first version.
class FakeProcessFailedEventArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs2> {
public:
    // The exit code and the process description have no parameter here, so a test cannot choose
    // them for each event.
    FakeProcessFailedEventArgs(Runtime& runtime, COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                               COREWEBVIEW2_PROCESS_FAILED_REASON reason);

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override;
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

}  // namespace vexu::testing::webview2

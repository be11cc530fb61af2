/*
 * Supplies the objects passed to event handlers: a request with its headers and body, web
 * messages, navigations, new windows and process failures. A test builds one from plain UTF-8
 * values, passes it to a raise method of the fake view and afterwards reads what the handler
 * stored in it, such as a response or a cancel flag. Getters and setters report to the runtime
 * first and can be made to fail there. Nothing here acts on the stored decisions; they are only
 * kept for the test.
 */
#include "tests/support/webview2/event_args.h"

#include <shlwapi.h>

#include "base/text.h"

namespace vexu::testing::webview2 {

namespace {

// Compares header names without regard to ASCII case, so "Range" equals "range", while other
// letters must match exactly. A null name counts as empty.
bool same_name(const std::string& a, LPCWSTR b) {
    std::wstring wa = wide(a);
    std::wstring wb = b ? b : L"";
    // Equal lengths are required first, so the loop can index both strings with one counter and a
    // mere prefix does not match.
    if (wa.size() != wb.size()) return false;
    for (std::size_t i = 0; i < wa.size(); ++i)
        if (ascii_lower(wa[i]) != ascii_lower(wb[i])) return false;
    return true;
}

}  // namespace

// Reads without advancing; repeated calls give the same header until MoveNext. Both outputs are
// null on failures from the runtime and past the end.
HRESULT FakeHeadersIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
    if (!name || !value) return E_POINTER;
    *name = *value = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader");
    if (FAILED(result)) return result;
    // The runtime answers E_BOUNDS past the last header; MinGW's headers lack the name.
    if (at_ >= headers_.size()) return static_cast<HRESULT>(0x8000000B);
    give_string(wide(headers_[at_].first), name);
    return give_string(wide(headers_[at_].second), value);
}

// FALSE from the start for an empty list, which is how a host sees that GetHeaders found nothing.
HRESULT FakeHeadersIterator::get_HasCurrentHeader(BOOL* has_current) {
    return get_value("ICoreWebView2HttpHeadersCollectionIterator::get_HasCurrentHeader", at_ < headers_.size(),
                     has_current);
}

// Tells whether a header is there after the step. With two headers the first call moves to index 1
// and gives TRUE, the second moves to 2 and gives FALSE.
HRESULT FakeHeadersIterator::MoveNext(BOOL* has_next) {
    if (!has_next) return E_POINTER;
    HRESULT result = runtime().enter("ICoreWebView2HttpHeadersCollectionIterator::MoveNext");
    if (FAILED(result)) return result;
    // Stops at the list size, so further calls keep giving FALSE and the index stays in its range
    // of 0 to size.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
}

// Keeps repeated headers and their order. GetHeader relies on that for its first match, and
// GetHeaders for listing them all.
HeaderList FakeHttpRequestHeaders::matching(LPCWSTR name) const {
    HeaderList found;
    for (const auto& header : headers_)
        if (same_name(header.first, name)) found.push_back(header);
    return found;
}

HRESULT FakeHttpRequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2HttpRequestHeaders::GetHeader", narrow(name));
    if (FAILED(result)) return result;
    auto found = matching(name);
    // An absent header is an error here, whereas GetHeaders answers S_OK with an empty iterator
    // and Contains answers S_OK with FALSE.
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return give_string(wide(found.front().second), value);
}

// The iterator starts before the first matching header is consumed and covers only the matches;
// GetIterator below covers the whole list. Detach hands the new object's reference to the caller,
// who must release it.
HRESULT FakeHttpRequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) {
    if (!iterator) return E_POINTER;
    *iterator = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2HttpRequestHeaders::GetHeaders", narrow(name));
    if (FAILED(result)) return result;
    *iterator = make_fake<FakeHeadersIterator>(runtime(), matching(name)).Detach();
    return S_OK;
}

HRESULT FakeHttpRequestHeaders::Contains(LPCWSTR name, BOOL* contains) {
    if (!contains) return E_POINTER;
    HRESULT result = runtime().enter("ICoreWebView2HttpRequestHeaders::Contains", narrow(name));
    // Written only on success; a refused call leaves the caller's variable as it was, unlike the
    // pointer outputs, which are cleared first.
    if (SUCCEEDED(result)) *contains = !matching(name).empty();
    return result;
}

HRESULT FakeHttpRequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) {
    if (!iterator) return E_POINTER;
    *iterator = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2HttpRequestHeaders::GetIterator");
    if (FAILED(result)) return result;
    *iterator = make_fake<FakeHeadersIterator>(runtime(), headers_).Detach();
    return S_OK;
}

// Converts the texts once, so the getters can hand out wide strings directly. Headers become an
// object of their own, shared by all get_Headers calls.
FakeWebResourceRequest::FakeWebResourceRequest(Runtime& runtime, const RequestSpec& spec)
    : ComObject(runtime),
      uri_(wide(spec.uri)),
      method_(wide(spec.method)),
      headers_(make_fake<FakeHttpRequestHeaders>(runtime, spec.headers)) {
    // Tests whether a body was given, not whether it has bytes. Without one content_ stays null,
    // which is how a request without a body looks to the host. The size is narrowed to UINT, so a
    // body has to be smaller than 4 GiB.
    if (spec.body) {
        // SHCreateMemStream copies the bytes; its stream holds one reference, which content_ takes.
        content_.Attach(SHCreateMemStream(spec.body->data(), static_cast<UINT>(spec.body->size())));
    }
}

HRESULT FakeWebResourceRequest::get_Uri(LPWSTR* uri) {
    return get_text("ICoreWebView2WebResourceRequest::get_Uri", uri_, uri);
}

HRESULT FakeWebResourceRequest::get_Method(LPWSTR* method) {
    return get_text("ICoreWebView2WebResourceRequest::get_Method", method_, method);
}

// Gives out the one stream, not a fresh copy: what one reader consumes is gone for the next until
// it seeks back.
HRESULT FakeWebResourceRequest::get_Content(IStream** content) {
    return get_object("ICoreWebView2WebResourceRequest::get_Content", content_, content);
}

HRESULT FakeWebResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
    return get_object("ICoreWebView2WebResourceRequest::get_Headers", headers_, headers);
}

// Only counts. A second Complete succeeds too and makes the count 2, so a test can tell a deferral
// completed once from one completed twice or never.
HRESULT FakeDeferral::Complete() {
    HRESULT result = runtime().enter("ICoreWebView2Deferral::Complete");
    if (SUCCEEDED(result)) ++completions_;
    return result;
}

FakeWebResourceRequestedEventArgs::FakeWebResourceRequestedEventArgs(Runtime& runtime, const RequestSpec& spec)
    : ComObject(runtime), request_(make_fake<FakeWebResourceRequest>(runtime, spec)), context_(spec.context) {}

// The host stores an interface pointer; the runtime maps it back to the fake that the environment
// made, which gives the test access to status, headers and body.
FakeWebResourceResponse* FakeWebResourceRequestedEventArgs::response() const {
    return runtime().response_made(response_.Get());
}

HRESULT FakeWebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    return get_object("ICoreWebView2WebResourceRequestedEventArgs::get_Request", request_, request);
}

HRESULT FakeWebResourceRequestedEventArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    return get_object("ICoreWebView2WebResourceRequestedEventArgs::get_Response", response_, response);
}

HRESULT FakeWebResourceRequestedEventArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    // Looked up before enter because the record is to show the status: a response with status 404
    // is recorded as "404".
    auto* fake = runtime().response_made(response);
    HRESULT result = runtime().enter("ICoreWebView2WebResourceRequestedEventArgs::put_Response",
                                     fake ? std::to_string(fake->status()) : "(not ours)");
    if (FAILED(result)) return result;
    // Takes a reference and drops that of an earlier response, so the last one put wins. The
    // counter beside it shows whether the host answered more than once. A response marked "(not
    // ours)" is stored as well.
    response_ = response;
    ++responses_put_;
    return S_OK;
}

HRESULT FakeWebResourceRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
    if (!deferral) return E_POINTER;
    *deferral = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
    if (FAILED(result)) return result;
    // Made on first use and then reused, so a host that asks twice gets the same object and its
    // completions add up in one count. Get adds no reference, hence the AddRef below for the one
    // the caller will release.
    if (!deferral_) deferral_ = make_fake<FakeDeferral>(runtime());
    *deferral = deferral_.Get();
    (*deferral)->AddRef();
    return S_OK;
}

HRESULT FakeWebResourceRequestedEventArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    return get_value("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext", context_, context);
}

// Text and JSON come separately from the test and are not checked against each other; for a string
// message the test has to pass both forms.
FakeWebMessageReceivedEventArgs::FakeWebMessageReceivedEventArgs(Runtime& runtime, std::string source,
                                                                 std::optional<std::string> text, std::string json)
    : ComObject(runtime), source_(wide(source)), json_(wide(json)) {
    // Left unset for a message that is not a string, which is different from an empty string: that
    // one is handed out as a normal value.
    if (text) text_ = wide(*text);
}

HRESULT FakeWebMessageReceivedEventArgs::get_Source(LPWSTR* source) {
    return get_text("ICoreWebView2WebMessageReceivedEventArgs::get_Source", source_, source);
}

HRESULT FakeWebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* json) {
    return get_text("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson", json_, json);
}

// Fails in two distinct ways, either by the runtime's choice or because the message holds no
// string. The output is null in both cases.
HRESULT FakeWebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    HRESULT result = runtime().enter("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
    if (FAILED(result)) return result;
    // The runtime's answer for a message that is not a string.
    if (!text_) return E_INVALIDARG;
    return give_string(*text_, text);
}

FakeNavigationStartingEventArgs::FakeNavigationStartingEventArgs(Runtime& runtime, std::string uri, bool redirected)
    : ComObject(runtime), uri_(wide(uri)), redirected_(redirected ? TRUE : FALSE) {}

HRESULT FakeNavigationStartingEventArgs::get_Uri(LPWSTR* uri) {
    return get_text("ICoreWebView2NavigationStartingEventArgs::get_Uri", uri_, uri);
}

// Fixed at FALSE, so host code that treats user clicks differently is seen here only on its other
// path. New windows below report TRUE.
HRESULT FakeNavigationStartingEventArgs::get_IsUserInitiated(BOOL* value) {
    return get_value("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", FALSE, value);
}

HRESULT FakeNavigationStartingEventArgs::get_IsRedirected(BOOL* value) {
    return get_value("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", redirected_, value);
}

HRESULT FakeNavigationStartingEventArgs::get_Cancel(BOOL* cancel) {
    return get_value("ICoreWebView2NavigationStartingEventArgs::get_Cancel", cancel_, cancel);
}

// Only stores the flag. The raise does not look at it, so the test reads it afterwards to learn
// whether the host blocked the navigation.
HRESULT FakeNavigationStartingEventArgs::put_Cancel(BOOL cancel) {
    return put_flag("ICoreWebView2NavigationStartingEventArgs::put_Cancel", cancel_, cancel);
}

// The same id for every navigation, so host code cannot tell two of them apart by it.
HRESULT FakeNavigationStartingEventArgs::get_NavigationId(UINT64* id) {
    return get_value("ICoreWebView2NavigationStartingEventArgs::get_NavigationId", 1, id);
}

FakeNewWindowRequestedEventArgs::FakeNewWindowRequestedEventArgs(Runtime& runtime, std::string uri)
    : ComObject(runtime), uri_(wide(uri)) {}

HRESULT FakeNewWindowRequestedEventArgs::get_Uri(LPWSTR* uri) {
    return get_text("ICoreWebView2NewWindowRequestedEventArgs::get_Uri", uri_, uri);
}

// Holds a reference to the window given; passing null clears an earlier one. The window itself
// does not appear in the record, so a test has to read it back.
HRESULT FakeNewWindowRequestedEventArgs::put_NewWindow(ICoreWebView2* window) {
    HRESULT result = runtime().enter("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
    if (SUCCEEDED(result)) new_window_ = window;
    return result;
}

HRESULT FakeNewWindowRequestedEventArgs::get_NewWindow(ICoreWebView2** window) {
    return get_object("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow", new_window_, window);
}

// Independent of put_NewWindow: setting a window does not mark the request as handled, nor the
// reverse.
HRESULT FakeNewWindowRequestedEventArgs::put_Handled(BOOL handled) {
    return put_flag("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", handled_, handled);
}

HRESULT FakeNewWindowRequestedEventArgs::get_Handled(BOOL* handled) {
    return get_value("ICoreWebView2NewWindowRequestedEventArgs::get_Handled", handled_, handled);
}

HRESULT FakeNewWindowRequestedEventArgs::get_IsUserInitiated(BOOL* value) {
    return get_value("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated", TRUE, value);
}

FakeProcessFailedEventArgs::FakeProcessFailedEventArgs(Runtime& runtime, COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                                       COREWEBVIEW2_PROCESS_FAILED_REASON reason)
    : ComObject(runtime), kind_(kind), reason_(reason) {}

HRESULT FakeProcessFailedEventArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    return get_value("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", kind_, kind);
}

// Belongs to the second version of the arguments interface, as do the exit code and description
// below, so those three are recorded with "Args2" while the kind keeps the base name.
HRESULT FakeProcessFailedEventArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
    return get_value("ICoreWebView2ProcessFailedEventArgs2::get_Reason", reason_, reason);
}

// A fixed value, whatever kind and reason the test chose.
HRESULT FakeProcessFailedEventArgs::get_ExitCode(int* code) {
    return get_value("ICoreWebView2ProcessFailedEventArgs2::get_ExitCode", 1, code);
}

HRESULT FakeProcessFailedEventArgs::get_ProcessDescription(LPWSTR* description) {
    return get_text("ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription", L"", description);
}

}  // namespace vexu::testing::webview2

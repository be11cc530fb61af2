/*
 * Stands in for a WebView2 view and its settings, so that tests can drive host code without a
 * browser. Calls made through the COM interface go to the shared runtime under an
 * "Interface::Method" name, and the runtime's answer decides whether the fake changes its own
 * state. Work that WebView2 finishes later is handed to the runtime as a completion, which calls
 * the host's handler. Events travel the other way: a test calls a raise method, which calls the
 * handlers the host has added. No script is run and no page is loaded.
 */
#include "tests/support/webview2/core_webview.h"

namespace vexu::testing::webview2 {

// The getters and setters below differ only in call name and field. The name must match the method
// exactly, since it is what the runtime is given to tell one call from another; a copied line with
// the old name would still compile.
HRESULT FakeSettings::get_IsScriptEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_IsScriptEnabled", script_, value);
}
HRESULT FakeSettings::put_IsScriptEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_IsScriptEnabled", script_, value);
}
HRESULT FakeSettings::get_IsWebMessageEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_IsWebMessageEnabled", web_message_, value);
}
HRESULT FakeSettings::put_IsWebMessageEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_IsWebMessageEnabled", web_message_, value);
}
HRESULT FakeSettings::get_AreDefaultScriptDialogsEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_AreDefaultScriptDialogsEnabled", script_dialogs_, value);
}
HRESULT FakeSettings::put_AreDefaultScriptDialogsEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled", script_dialogs_, value);
}
HRESULT FakeSettings::get_IsStatusBarEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_IsStatusBarEnabled", status_bar_, value);
}
HRESULT FakeSettings::put_IsStatusBarEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_IsStatusBarEnabled", status_bar_, value);
}
HRESULT FakeSettings::get_AreDevToolsEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_AreDevToolsEnabled", dev_tools_, value);
}
HRESULT FakeSettings::put_AreDevToolsEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_AreDevToolsEnabled", dev_tools_, value);
}
HRESULT FakeSettings::get_AreDefaultContextMenusEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_AreDefaultContextMenusEnabled", context_menus_, value);
}
HRESULT FakeSettings::put_AreDefaultContextMenusEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled", context_menus_, value);
}
HRESULT FakeSettings::get_AreHostObjectsAllowed(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_AreHostObjectsAllowed", host_objects_, value);
}
HRESULT FakeSettings::put_AreHostObjectsAllowed(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_AreHostObjectsAllowed", host_objects_, value);
}
HRESULT FakeSettings::get_IsZoomControlEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_IsZoomControlEnabled", zoom_control_, value);
}
HRESULT FakeSettings::put_IsZoomControlEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_IsZoomControlEnabled", zoom_control_, value);
}
HRESULT FakeSettings::get_IsBuiltInErrorPageEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings::get_IsBuiltInErrorPageEnabled", error_page_, value);
}
HRESULT FakeSettings::put_IsBuiltInErrorPageEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled", error_page_, value);
}
// The recorded prefix changes here to the interface that introduced the property, although one
// class implements them all. A test has to use "ICoreWebView2Settings3::" for this pair,
// "ICoreWebView2Settings4::" for the two autofill pairs and "ICoreWebView2Settings5::" for pinch
// zoom.
HRESULT FakeSettings::get_AreBrowserAcceleratorKeysEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings3::get_AreBrowserAcceleratorKeysEnabled", accelerator_keys_, value);
}
HRESULT FakeSettings::put_AreBrowserAcceleratorKeysEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled", accelerator_keys_, value);
}
HRESULT FakeSettings::get_IsPasswordAutosaveEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings4::get_IsPasswordAutosaveEnabled", password_autosave_, value);
}
HRESULT FakeSettings::put_IsPasswordAutosaveEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled", password_autosave_, value);
}
HRESULT FakeSettings::get_IsGeneralAutofillEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings4::get_IsGeneralAutofillEnabled", general_autofill_, value);
}
HRESULT FakeSettings::put_IsGeneralAutofillEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings4::put_IsGeneralAutofillEnabled", general_autofill_, value);
}
HRESULT FakeSettings::get_IsPinchZoomEnabled(BOOL* value) {
    return get_value("ICoreWebView2Settings5::get_IsPinchZoomEnabled", pinch_zoom_, value);
}
HRESULT FakeSettings::put_IsPinchZoomEnabled(BOOL value) {
    return put_flag("ICoreWebView2Settings5::put_IsPinchZoomEnabled", pinch_zoom_, value);
}

// The settings object is built on the same runtime, so its calls and the view's calls reach one
// place.
FakeCoreWebView2::FakeCoreWebView2(Runtime& runtime)
    : ComObject(runtime), settings_(make_fake<FakeSettings>(runtime)) {}

// Raising does not go through enter, so it is not recorded as a call by the host. The registered
// filters are not consulted either: the handlers run whatever URI the arguments carry, and a test
// that cares about filters has to check the recorded calls.
HRESULT FakeCoreWebView2::raise_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* arguments) {
    return web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

HRESULT FakeCoreWebView2::raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* arguments) {
    return web_message_received_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

// Main-frame and frame navigations share one handler type and one argument type, so only the
// chosen list keeps them apart. Raising on the wrong one would compile and call the wrong
// handlers.
HRESULT FakeCoreWebView2::raise_navigation_starting(ICoreWebView2NavigationStartingEventArgs* arguments) {
    return navigation_starting_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

HRESULT FakeCoreWebView2::raise_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* arguments) {
    return frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

HRESULT FakeCoreWebView2::raise_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* arguments) {
    return new_window_requested_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

HRESULT FakeCoreWebView2::raise_process_failed(ICoreWebView2ProcessFailedEventArgs* arguments) {
    return process_failed_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

// The event is registered under ICoreWebView2_4, yet its handlers take the base ICoreWebView2 as
// sender, as for the other events.
HRESULT FakeCoreWebView2::raise_frame_created(ICoreWebView2FrameCreatedEventArgs* arguments) {
    return frame_created_.raise(static_cast<ICoreWebView2*>(this), arguments);
}

// Hands out the same object that settings() returns, so what the host sets through the interface
// can be read back by the test.
HRESULT FakeCoreWebView2::get_Settings(ICoreWebView2Settings** settings) {
    return get_object("ICoreWebView2::get_Settings", settings_, settings);
}

HRESULT FakeCoreWebView2::get_Source(LPWSTR* uri) { return get_text("ICoreWebView2::get_Source", source_, uri); }

// Only the address is remembered. No NavigationStarting event follows by itself; a test that wants
// one calls raise_navigation_starting.
HRESULT FakeCoreWebView2::Navigate(LPCWSTR uri) {
    HRESULT result = runtime().enter("ICoreWebView2::Navigate", narrow(uri));
    // A refused call keeps the former source. The null check is needed because assigning a null
    // pointer to a wstring is undefined.
    if (SUCCEEDED(result) && uri) source_ = uri;
    return result;
}

// There are two separate points of failure: enter can refuse the call at once, in which case the
// handler is not called, or the call succeeds and the outcome reports an error later through the
// handler.
HRESULT FakeCoreWebView2::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    const std::string call = "ICoreWebView2::AddScriptToExecuteOnDocumentCreated";
    HRESULT result = runtime().enter(call, narrow(script));
    if (FAILED(result)) return result;
    // Without a handler nobody could receive an id, so none is used up.
    if (!handler) return S_OK;
    Runtime::Outcome outcome = runtime().outcome_of(call);
    // The first script gets "script-1", the next "script-2". An outcome that gives no object
    // leaves the counter alone, so the next successful script still takes the following number.
    std::wstring id = outcome.give_object ? L"script-" + std::to_wstring(next_script_id_++) : L"";
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    // The id is captured by value because this function has returned by the time a deferred
    // completion runs. The pointer passed to Invoke is good only during that call; a handler that
    // keeps the id must copy it. With no object the handler gets null, not an empty string.
    runtime().complete(
        call, [done, outcome, id] { done->Invoke(outcome.result, outcome.give_object ? id.c_str() : nullptr); });
    return S_OK;
}

// No list of added scripts is kept, so an id that was not handed out is answered like one that
// was.
HRESULT FakeCoreWebView2::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    return runtime().enter("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated", narrow(id));
}

// The script text is recorded but not run. Scripts given without a handler are left out of the
// in-flight counts, as no completion would ever lower them again.
HRESULT FakeCoreWebView2::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    const std::string call = "ICoreWebView2::ExecuteScript";
    HRESULT result = runtime().enter(call, narrow(script));
    if (FAILED(result)) return result;
    if (!handler) return S_OK;
    // Counted before the completion is handed over, so the decrement cannot come first. With three
    // calls pending the peak is 3; if one completes and another starts, the count goes 2, then 3,
    // and the peak stays 3.
    ++scripts_in_flight_;
    most_scripts_in_flight_ = std::max(most_scripts_in_flight_, scripts_in_flight_);
    Runtime::Outcome outcome = runtime().outcome_of(call);
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
    // The fake outlives its completions: the runtime that runs them holds it.
    ComPtr<FakeCoreWebView2> self(this);
    runtime().complete(call, [done, outcome, self] {
        // Lowered before Invoke because a handler may start the next script from inside it. A host
        // that runs scripts strictly one after another then peaks at 1; lowering it afterwards
        // would show 2.
        --self->scripts_in_flight_;
        // Success yields the JSON text "null", as for a script without a value. Here the result
        // code alone decides, not give_object.
        done->Invoke(outcome.result, SUCCEEDED(outcome.result) ? L"null" : nullptr);
    });
    return S_OK;
}

// Serves removal as well as adding, since both merely record their arguments. Pattern "*" with
// context 0 is recorded as "* context 0".
HRESULT FakeCoreWebView2::add_filter(const char* call, LPCWSTR uri, std::string kinds) {
    return runtime().enter(call, narrow(uri) + kinds);
}

HRESULT FakeCoreWebView2::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    return add_filter("ICoreWebView2::AddWebResourceRequestedFilter", uri, " context " + std::to_string(context));
}

HRESULT FakeCoreWebView2::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    return add_filter("ICoreWebView2::RemoveWebResourceRequestedFilter", uri, " context " + std::to_string(context));
}

// Adds the source kinds as a number, so "*" with context 0 and kinds 1 reads "* context 0 sources
// 1". Removal builds the same text, which lets a test pair the two calls by their arguments.
HRESULT FakeCoreWebView2::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    return add_filter("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds", uri,
                      " context " + std::to_string(context) + " sources " + std::to_string(kinds));
}

HRESULT FakeCoreWebView2::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    return add_filter("ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds", uri,
                      " context " + std::to_string(context) + " sources " + std::to_string(kinds));
}

}  // namespace vexu::testing::webview2

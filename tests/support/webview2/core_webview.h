/*
 * Declares a fake view and its settings object, each with two faces. The COM methods are what the
 * host code calls, and they answer as the runtime tells them to. The plain C++ methods are for the
 * test: they raise events, count handlers and read state without being recorded as calls. The view
 * owns its settings and its handler lists, and both classes reach the same runtime, which records
 * calls, chooses their results and runs completions.
 */
#pragma once

#include <string>
#include <vector>

#include "tests/support/webview2/com_object.h"
#include "tests/support/webview2/event.h"

namespace vexu::testing::webview2 {

// Stores thirteen switches, which have no effect on the fake view: ExecuteScript still completes
// with scripts turned off. Twelve start as TRUE and only password autosave starts as FALSE, so
// reading FALSE there does not prove that the host turned it off; the recorded put call does.
class FakeSettings final : public ComObject<ICoreWebView2Settings5> {
public:
    explicit FakeSettings(Runtime& runtime) : ComObject(runtime) {}

    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override;

private:
    // The runtime's defaults.
    BOOL script_ = TRUE, web_message_ = TRUE, script_dialogs_ = TRUE, status_bar_ = TRUE, dev_tools_ = TRUE,
         context_menus_ = TRUE, host_objects_ = TRUE, zoom_control_ = TRUE, error_page_ = TRUE,
         accelerator_keys_ = TRUE, password_autosave_ = FALSE, general_autofill_ = TRUE, pinch_zoom_ = TRUE;
};

// Implements the interface up to version 22 in one object, so a host that asks for a newer version
// works on the same state as one that uses the base interface. It is reference counted: a pending
// ExecuteScript completion holds a reference and can keep it alive after the test has let go.
class FakeCoreWebView2 final : public ComObject<ICoreWebView2_22> {
public:
    explicit FakeCoreWebView2(Runtime& runtime);

    // A borrowed pointer without a reference of its own, valid as long as the view lives. Unlike
    // get_Settings it leaves no trace in the recorded calls.
    FakeSettings* settings() const { return settings_.Get(); }
    // The most scripts given to ExecuteScript at once whose completions had not been handed over.
    int most_scripts_in_flight() const { return most_scripts_in_flight_; }

    // What the runtime raises; each gives the handlers' first failure.
    HRESULT raise_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* arguments);
    // The arguments object goes to the handlers in turn, so a later one sees what an earlier one
    // put into it. The test keeps its own reference and reads the host's decision from it after
    // the raise.
    HRESULT raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* arguments);
    HRESULT raise_navigation_starting(ICoreWebView2NavigationStartingEventArgs* arguments);
    HRESULT raise_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* arguments);
    HRESULT raise_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* arguments);
    HRESULT raise_process_failed(ICoreWebView2ProcessFailedEventArgs* arguments);
    HRESULT raise_frame_created(ICoreWebView2FrameCreatedEventArgs* arguments);

    // Handlers on each event now.
    std::size_t web_resource_requested_handlers() const { return web_resource_requested_.size(); }
    // Useful for finding handlers left behind: after one add and its matching remove the count is
    // back to 0. A handler added twice counts as 2.
    std::size_t web_message_received_handlers() const { return web_message_received_.size(); }
    std::size_t navigation_starting_handlers() const { return navigation_starting_.size(); }
    std::size_t frame_navigation_starting_handlers() const { return frame_navigation_starting_.size(); }
    std::size_t new_window_requested_handlers() const { return new_window_requested_.size(); }
    std::size_t process_failed_handlers() const { return process_failed_.size(); }
    std::size_t frame_created_handlers() const { return frame_created_.size(); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    // The handler may be null, in which case the script is recorded and no id is reported.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    // A completion arrives when the runtime runs it, so a test can hold several scripts open and
    // then look at most_scripts_in_flight().
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;

    // Each use writes a public add and remove pair over the named list. The first argument is only
    // text for the recorded name: this one gives "ICoreWebView2::add_WebResourceRequested", while
    // FrameCreated is recorded with "ICoreWebView2_4". The lists may be declared further down
    // because member bodies are compiled once the class is complete.
    VEXU_FAKE_EVENT(ICoreWebView2, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                    web_resource_requested_)
    VEXU_FAKE_EVENT(ICoreWebView2, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                    web_message_received_)
    VEXU_FAKE_EVENT(ICoreWebView2, NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                    navigation_starting_)
    VEXU_FAKE_EVENT(ICoreWebView2, FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                    frame_navigation_starting_)
    VEXU_FAKE_EVENT(ICoreWebView2, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                    new_window_requested_)
    VEXU_FAKE_EVENT(ICoreWebView2, ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
    VEXU_FAKE_EVENT(ICoreWebView2_4, FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created_)

private:
    // Shared by the four filter methods, removal included. It keeps no filters; `kinds` is the
    // text appended to the pattern.
    HRESULT add_filter(const char* call, LPCWSTR uri, std::string kinds);

    // Set once by the constructor and not replaced, so pointers from settings() stay good for the
    // life of the view.
    ComPtr<FakeSettings> settings_;
    // What a view shows before its first navigation; changed only by a Navigate call that succeeds
    // with a non-null address.
    std::wstring source_ = L"about:blank";
    // Counts per view, so two views both hand out "script-1" and an id means something only
    // together with its view.
    int next_script_id_ = 1;
    // Raised by ExecuteScript and lowered by its completion; it stays above 0 while a completion
    // has not run.
    int scripts_in_flight_ = 0;
    // A high-water mark that is not reset, so it covers the whole life of the view.
    int most_scripts_in_flight_ = 0;
    // The lists hold references to their handlers until removal or the end of the view. A handler
    // that in turn holds the view forms a cycle, which keeps both alive until the handler is
    // removed.
    Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
    Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
    Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Event<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    Event<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Event<ICoreWebView2FrameCreatedEventHandler> frame_created_;
};

}  // namespace vexu::testing::webview2

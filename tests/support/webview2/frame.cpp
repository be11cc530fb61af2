#include "tests/support/webview2/frame.h"

namespace vexu::testing::webview2 {

HRESULT FakeFrame::raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* arguments) {
    return web_message_received_.raise(static_cast<ICoreWebView2Frame*>(this), arguments);
}

HRESULT FakeFrame::get_Name(LPWSTR* name) { return get_text("ICoreWebView2Frame::get_Name", name_, name); }

HRESULT FakeFrame::add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                          EventRegistrationToken* token) {
    return web_message_received_.add(runtime(), "ICoreWebView2Frame2::add_WebMessageReceived", handler, token);
}

HRESULT FakeFrame::remove_WebMessageReceived(EventRegistrationToken token) {
    return web_message_received_.remove(runtime(), "ICoreWebView2Frame2::remove_WebMessageReceived", token);
}

HRESULT FakeFrameCreatedEventArgs::get_Frame(ICoreWebView2Frame** frame) {
    return get_object("ICoreWebView2FrameCreatedEventArgs::get_Frame", frame_, frame);
}

}  // namespace vexu::testing::webview2

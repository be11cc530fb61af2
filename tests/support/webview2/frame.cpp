/*
 * Delivers web messages to a frame's subscribers and hands out the frame's name and the created
 * frame.
 */
#include "tests/support/webview2/frame.h"

namespace vexu::testing::webview2 {

HRESULT FakeFrame::raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* arguments) {
    // The cast picks the first-version interface, which handlers take as the sender.
    return web_message_received_.raise(static_cast<ICoreWebView2Frame*>(this), arguments);
}

HRESULT FakeFrame::get_Name(LPWSTR* name) { return get_text("ICoreWebView2Frame::get_Name", name_, name); }

HRESULT FakeFrameCreatedEventArgs::get_Frame(ICoreWebView2Frame** frame) {
    return get_object("ICoreWebView2FrameCreatedEventArgs::get_Frame", frame_, frame);
}

}  // namespace vexu::testing::webview2

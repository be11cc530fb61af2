#pragma once

#include <string>

#include "tests/support/webview2/com_object.h"
#include "tests/support/webview2/event.h"

namespace vexu::testing::webview2 {

// A frame of the page, as ICoreWebView2_4::FrameCreated hands it over; a runtime that offers only the first
// version (offer_up_to("ICoreWebView2Frame", "ICoreWebView2Frame")) has no message port on it.
class FakeFrame final : public ComObject<ICoreWebView2Frame2> {
public:
    FakeFrame(Runtime& runtime, std::string name) : ComObject(runtime), name_(wide(name)) {}

    HRESULT raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* arguments);
    std::size_t web_message_received_handlers() const { return web_message_received_.size(); }

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override;
    VEXU_FAKE_EVENT(ICoreWebView2Frame2, WebMessageReceived, ICoreWebView2FrameWebMessageReceivedEventHandler,
                    web_message_received_)

private:
    std::wstring name_;
    Event<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received_;
};

class FakeFrameCreatedEventArgs final : public ComObject<ICoreWebView2FrameCreatedEventArgs> {
public:
    FakeFrameCreatedEventArgs(Runtime& runtime, ComPtr<FakeFrame> frame) : ComObject(runtime), frame_(frame) {}

    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override;

private:
    ComPtr<FakeFrame> frame_;
};

}  // namespace vexu::testing::webview2

/*
 * Builds what the back end's tests share: a window made on first use, options whose handlers
 * append to the fixture's vectors, and a web view made from both. An event raised on the fake core
 * runs through the back end into those handlers, and the test then reads the vectors. The handlers
 * capture the fixture itself, so it must outlive their use.
 */
#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {

vexu::webview::Window& BackEnd::window() {
    if (!window_) {
        vexu::webview::WindowOptions options;
        options.title = "VEXU Browser Installer";
        options.width = 660;
        options.height = 400;
        options.resizable = false;
        options.maximizable = false;
        auto made = loop_->create_window(options);
        // The returned reference cannot express a failure, so it is thrown.
        if (!made) throw std::runtime_error("no window: " + made.error().message);
        window_ = std::move(*made);
    }
    return *window_;
}

vexu::webview::WebViewOptions BackEnd::options() {
    vexu::webview::WebViewOptions options;
    options.label = "main";
    options.data_folder = folder_.path() / "profile";
    options.start_arguments = {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                               "--enable-features=RemoveRedirectionBitmap"};
    options.document_start_scripts = {"window.__first = 1;", "window.__second = 2;", "(function () { return 3; })();"};
    for (const char* scheme : {"page", "ipc"}) {
        // Keeping the responder leaves the request pending until the test answers it. Both vectors
        // grow together, so equal indexes belong to the same request unless a test clears one of
        // them.
        options.schemes.emplace_back(scheme, [this](vexu::webview::Request request, vexu::webview::Responder respond) {
            requests_.push_back(std::move(request));
            responders_.push_back(std::move(respond));
        });
    }
    options.on_message = [this](vexu::webview::Message message) { messages_.push_back(std::move(message)); };
    options.start_url = kStartUrl;
    options.on_page_lost = [this](std::string reason) { pages_lost_.push_back(std::move(reason)); };
    return options;
}

Result<std::shared_ptr<vexu::webview::WebView>> BackEnd::create(std::optional<vexu::webview::WebViewOptions> given) {
    return loop_->create_webview(window(), given ? std::move(*given) : options());
}

std::shared_ptr<vexu::webview::WebView> BackEnd::create_or_fail() {
    auto made = create();
    if (!made) {
        // This records the failure without leaving the test body, so callers must still check for
        // null.
        ADD_FAILURE() << made.error().message << "\n" << runtime_.describe_calls();
        return nullptr;
    }
    return *made;
}

ComPtr<FakeWebResourceRequestedEventArgs> BackEnd::request(const RequestSpec& spec) {
    auto args = make_fake<FakeWebResourceRequestedEventArgs>(runtime_, spec);
    // With no core to raise the event on, the arguments come back untouched.
    if (auto* core = runtime_.core()) core->raise_web_resource_requested(args.Get());
    return args;
}

}  // namespace vexu::testing::webview2

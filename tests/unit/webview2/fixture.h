#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/webview2/core_webview.h"
#include "tests/support/webview2/environment.h"
#include "tests/support/webview2/event_args.h"
#include "tests/support/webview2/runtime.h"
#include "tests/unit/platform_windows/temp_folder.h"
#include "webview/webview2/environment_factory.h"

namespace vexu::testing::webview2 {

inline constexpr const char* kStartUrl = "http://page.localhost/index.html";

// The back end's loop over a fake runtime, a window of the program's size, and options like the host's.
class BackEnd : public ::testing::Test {
protected:
    BackEnd() : loop_(vexu::webview::webview2::make_event_loop(runtime_.factory())) {}

    // The window the web view goes into, made on first use.
    vexu::webview::Window& window();

    // Options as the host gives them, with handlers that keep what reaches them.
    vexu::webview::WebViewOptions options();

    // Makes the web view with `options`, or with options() when none are given.
    Result<std::shared_ptr<vexu::webview::WebView>> create(std::optional<vexu::webview::WebViewOptions> given = {});
    // Makes it and stops the test when that fails.
    std::shared_ptr<vexu::webview::WebView> create_or_fail();

    // Raises a request on the fake web view and gives its arguments.
    ComPtr<FakeWebResourceRequestedEventArgs> request(const RequestSpec& spec);

    // The runtime goes last: every fake it made must be gone before it.
    Runtime runtime_;
    vexu::platform::testing::TempFolder folder_{L"vexu-webview2"};
    std::unique_ptr<vexu::webview::EventLoop> loop_;
    std::unique_ptr<vexu::webview::Window> window_;

    // What the options' handlers were given.
    std::vector<vexu::webview::Request> requests_;
    std::vector<vexu::webview::Responder> responders_;
    std::vector<vexu::webview::Message> messages_;
    std::vector<std::string> pages_lost_;
};

}  // namespace vexu::testing::webview2

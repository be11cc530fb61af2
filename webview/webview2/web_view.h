#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webview/script_queue.h"
#include "webview/webview.h"
#include "webview/webview2/com.h"
#include "webview/webview2/environment_factory.h"
#include "webview/webview2/navigation_policy.h"
#include "webview/webview2/resource_request.h"
#include "webview/webview2/task_queue.h"
#include "webview/webview2/window.h"

namespace vexu::webview::webview2 {

struct PendingAnswer;

class Webview2WebView final : public WebView, public std::enable_shared_from_this<Webview2WebView> {
public:
    // Makes the environment, the controller and the web view in `window`, with every setting, script, filter and
    // handler in place, and starts loading the start address. WebView2 makes them asynchronously; this waits,
    // running the loop's messages, until the chain has ended one way or the other.
    static Result<std::shared_ptr<Webview2WebView>> create(Webview2Window& window, WebViewOptions options,
                                                           const EnvironmentFactory& factory,
                                                           std::shared_ptr<TaskQueue> queue);
    ~Webview2WebView() override;

    const std::string& label() const override { return label_; }
    void run_script(std::string script) override;
    void navigate(const std::string& url) override;
    void evaluate(std::string function_body, std::function<void(Result<std::string>)> done) override;
    void snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) override;
    Result<void> set_autofill(bool general_autofill, bool password_autosave) override;

private:
    friend struct PendingAnswer;

    Webview2WebView(WebViewOptions& options, std::shared_ptr<TaskQueue> queue);
    Result<void> build(Webview2Window& window, const WebViewOptions& options, const EnvironmentFactory& factory);
    Result<void> apply_settings();
    Result<void> add_document_scripts(const std::vector<std::string>& scripts);
    Result<void> listen();
    Result<void> pump_until(const std::function<bool()>& done);

    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void answer(const std::shared_ptr<PendingAnswer>& pending, const Response& response);

    void flush_scripts(bool even_while_running = false);
    // The window is going: the web view goes with it, and nothing may wait for it any more.
    void close();

    std::string label_;
    NavigationRules rules_;
    std::vector<std::pair<std::string, SchemeHandler>> schemes_;
    MessageHandler on_message_;
    std::function<void(std::string)> on_page_lost_;
    std::shared_ptr<TaskQueue> queue_;

    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> core_;
    UnansweredRequests unanswered_;

    // A page that stops taking its scripts holds up their senders once this much waits for it.
    ScriptQueue pending_scripts_{std::size_t(2) << 20};
    // Loop's thread only: batches being run; while there are enough, the next gathers and waits.
    int batches_in_flight_ = 0;
};

}  // namespace vexu::webview::webview2

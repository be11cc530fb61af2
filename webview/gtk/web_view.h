#pragma once

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>
#include <vector>

#include "webview/gtk/gobject_ptr.h"
#include "webview/script_queue.h"
#include "webview/gtk/window.h"
#include "webview/webview.h"

namespace vexu::webview::gtk {

class GtkWebView final : public WebView, public std::enable_shared_from_this<GtkWebView> {
public:
    static Result<std::shared_ptr<GtkWebView>> create(GtkWindowHandle& window, WebViewOptions options);
    ~GtkWebView() override;

    const std::string& label() const override { return label_; }
    void run_script(std::string script) override;
    void navigate(const std::string& url) override;
    void evaluate(std::string function_body, std::function<void(Result<std::string>)> done) override;
    void snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) override;
    Result<void> set_autofill(bool general_autofill, bool password_autosave) override;

    // Ours that shows `view`, or null.
    static GtkWebView* showing(WebKitWebView* view);

    // Hands the page every script queued so far, even while an earlier batch is still being evaluated. Main
    // thread only. The page's process takes what it is sent in order, so an answer sent after this cannot
    // overtake a channel's messages queued before it.
    void flush_scripts_now() { flush_scripts(true); }

private:
    GtkWebView() = default;
    Result<void> build(GtkWindowHandle& window, WebViewOptions options);
    void flush_scripts(bool even_while_evaluating = false);
    static void on_scripts_evaluated(GObject* source, GAsyncResult* result, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

    std::string label_;
    MessageHandler on_message_;
    std::vector<std::pair<std::string, SchemeHandler>> schemes_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    WebKitWebView* view_ = nullptr;  // owned by its window; cleared by a weak pointer when it goes

    // A page that stops taking its scripts holds up their senders once this much waits for it.
    ScriptQueue pending_scripts_{std::size_t(2) << 20};
    // Main thread only: batches being evaluated; while there are enough, the next gathers and waits.
    int batches_in_flight_ = 0;
};

}  // namespace vexu::webview::gtk

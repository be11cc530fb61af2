#include "webview/gtk/web_view.h"

#include <cairo.h>

#include <system_error>

#include "webview/gtk/main_thread.h"
#include "webview/gtk/message_world_port.js.h"
#include "webview/gtk/navigation_policy.h"
#include "webview/gtk/page_world_port.js.h"
#include "webview/gtk/port_meeting.js.h"
#include "webview/gtk/scheme_request.h"
#include "webview/gtk/web_process_watch.h"

namespace vexu::webview::gtk {
namespace {

constexpr const char* kOwnerKey = "vexu-gtk-web-view";

// Batches of scripts the page may have in hand at once: the second keeps the stream moving while the page runs
// the first; more would only queue up in the page's process.
constexpr int kBatchesInFlight = 2;

// Messages travel through a script world of their own: the page cannot reach its message handler, and the
// world's script reads the sending document's real address, so a document cannot pose as another.
constexpr const char* kMessageWorld = "vexu-message-port";
constexpr const char* kMessageHandler = "ipc";

// Both worlds' scripts (page_world_port.js, message_world_port.js) find the node they meet at with the same steps
// (port_meeting.js), each in a scope of its own.
std::string port_script(std::string_view body) {
    std::string script = "(function () {\n";
    script += embedded::port_meeting();
    script += '\n';
    script += body;
    script += "})();\n";
    return script;
}

// Each script goes only into documents that match `allowed`, so that a foreign document that got in after all
// would still learn nothing of the bridge.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world,
                const std::vector<std::string>& allowed) {
    std::vector<const char*> allow_list;
    for (const auto& pattern : allowed) allow_list.push_back(pattern.c_str());
    allow_list.push_back(nullptr);
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list.data(),
                                               nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// WebKit would otherwise offer Back, Forward, Stop and Reload on a right click.
gboolean suppress_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// window.print() would open the print dialog.
gboolean suppress_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

std::string json_string_field(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> field = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!field || !jsc_value_is_string(field.get())) return {};
    char* text = jsc_value_to_string(field.get());
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

Result<std::shared_ptr<GtkWebView>> GtkWebView::create(GtkWindowHandle& window, WebViewOptions options) {
    std::shared_ptr<GtkWebView> view(new GtkWebView());
    VEXU_TRY(view->build(window, std::move(options)));
    return view;
}

GtkWebView::~GtkWebView() {
    if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

GtkWebView* GtkWebView::showing(WebKitWebView* view) {
    return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kOwnerKey));
}

Result<void> GtkWebView::build(GtkWindowHandle& window, WebViewOptions options) {
    label_ = options.label;
    on_message_ = std::move(options.on_message);
    schemes_ = std::move(options.schemes);

    std::error_code error;
    std::filesystem::create_directories(options.data_folder, error);
    if (error)
        return make_error("failed to create the web view's data folder " + options.data_folder.string() + ": " +
                          error.message());

    std::string data_dir = options.data_folder.string();
    std::string cache_dir = (options.data_folder / "cache").string();
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager.get()),
                                                 (options.data_folder / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context_ =
        GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (auto& [scheme, handler] : schemes_) {
        webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), handle_scheme_request, &handler,
                                               nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    NavigationRules rules{options.start_url, options.frame_places};
    std::vector<std::string> documents = document_patterns(rules);
    add_script(content_manager_.get(), port_script(embedded::page_world_port()), nullptr, documents);
    add_script(content_manager_.get(), port_script(embedded::message_world_port()), kMessageWorld, documents);
    for (const auto& script : options.document_start_scripts)
        add_script(content_manager_.get(), script, nullptr, documents);
    std::string signal = std::string("script-message-received::") + kMessageHandler;
    g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(content_manager_.get(), kMessageHandler,
                                                                              kMessageWorld))
        return make_error("failed to register the web view's message handler");

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                         content_manager_.get(), nullptr));
    if (view_ == nullptr) return make_error("failed to create the web view");
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_set_data_full(G_OBJECT(view_), "vexu-webview-label", g_strdup(label_.c_str()), g_free);
    g_object_set_data(G_OBJECT(view_), kOwnerKey, this);

    // In the order the host sets them: status bar (WebKitGTK has none), default context menus, zoom control
    // (WebKitGTK binds no zoom keys), developer tools, scripts.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    g_signal_connect(view_, "context-menu", G_CALLBACK(suppress_context_menu), nullptr);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    g_signal_connect(view_, "print", G_CALLBACK(suppress_print), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    watch_web_process(view_, std::move(options.on_page_lost));

    keep_to_origin(view_, rules);

    window.place_content(GTK_WIDGET(view_));
    if (!options.start_url.empty()) navigate(options.start_url);
    return {};
}

void GtkWebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* view = static_cast<GtkWebView*>(self);
    if (!view->on_message_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    JSCContext* context = jsc_value_get_context(value);
    GObjectPtr<JSCValue> parsed = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, text));
    g_free(text);
    if (!parsed || !jsc_value_is_object(parsed.get())) return;
    view->on_message_(
        Message{json_string_field(parsed.get(), "text"), json_string_field(parsed.get(), "url"), view->label_});
}

void GtkWebView::run_script(std::string script) {
    // The main thread hands the scripts over, so only other threads can be held back until the page takes them.
    bool on_main = g_main_context_is_owner(g_main_context_default());
    bool first = pending_scripts_.push(std::move(script), on_main ? SenderMayWait::no : SenderMayWait::yes);
    // One flush is queued for however many scripts arrive before the main thread gets to it, so a stream of
    // channel messages costs one evaluation per turn of the loop, not one each.
    if (first) {
        std::weak_ptr<GtkWebView> weak = weak_from_this();
        post_to_main([weak] {
            if (auto self = weak.lock()) self->flush_scripts();
        });
    }
}

void GtkWebView::flush_scripts(bool even_while_evaluating) {
    // While the page is still busy with the batches it has, scripts gather into the next, so a page that cannot
    // keep up with a stream of channel messages gets fewer, larger batches instead of a queue.
    if (batches_in_flight_ >= kBatchesInFlight && !even_while_evaluating) return;
    if (view_ == nullptr) {
        // The web view went with its window: nothing will take scripts again, so none may wait for it.
        pending_scripts_.close();
        return;
    }
    std::vector<std::string> scripts = pending_scripts_.take_all();
    if (scripts.empty()) return;
    std::string joined = joined_scripts(std::move(scripts));
    ++batches_in_flight_;
    webkit_web_view_evaluate_javascript(view_, joined.c_str(), static_cast<gssize>(joined.size()), nullptr, nullptr,
                                        nullptr, on_scripts_evaluated, new std::weak_ptr<GtkWebView>(weak_from_this()));
}

void GtkWebView::on_scripts_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<GtkWebView>> weak(static_cast<std::weak_ptr<GtkWebView>*>(data));
    // A script's own failure is the page's business; it was caught and logged there.
    GError* error = nullptr;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (error != nullptr) g_error_free(error);
    if (auto self = weak->lock()) {
        if (self->batches_in_flight_ > 0) --self->batches_in_flight_;
        self->flush_scripts();
    }
}

void GtkWebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    // The batches in flight will never be answered; what gathers meanwhile goes to the next page process.
    static_cast<GtkWebView*>(self)->batches_in_flight_ = 0;
}

void GtkWebView::navigate(const std::string& url) {
    if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

namespace {

struct EvaluateCall {
    std::function<void(Result<std::string>)> done;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluateCall> call(static_cast<EvaluateCall*>(data));
    GError* error = nullptr;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (error != nullptr) {
        std::string message = error->message;
        g_error_free(error);
        call->done(make_error(message));
        return;
    }
    char* json = value ? jsc_value_to_json(value.get(), 0) : nullptr;
    std::string text = json != nullptr ? json : "null";
    g_free(json);
    call->done(text);
}

struct SnapshotCall {
    std::filesystem::path png;
    std::function<void(Result<void>)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
        std::string message = error != nullptr ? error->message : "snapshot failed";
        if (error != nullptr) g_error_free(error);
        call->done(make_error(message));
        return;
    }
    cairo_status_t status = cairo_surface_write_to_png(surface, call->png.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        call->done(make_error(cairo_status_to_string(status)));
        return;
    }
    call->done({});
}

}  // namespace

void GtkWebView::evaluate(std::string function_body, std::function<void(Result<std::string>)> done) {
    if (view_ == nullptr) {
        done(make_error("the web view is gone"));
        return;
    }
    webkit_web_view_call_async_javascript_function(view_, function_body.c_str(),
                                                   static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr,
                                                   nullptr, on_evaluated, new EvaluateCall{std::move(done)});
}

void GtkWebView::snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) {
    if (view_ == nullptr) {
        done(make_error("the web view is gone"));
        return;
    }
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, new SnapshotCall{std::move(png), std::move(done)});
}

Result<void> GtkWebView::set_autofill(bool, bool) {
    // WebKitGTK offers no form autofill and never offers to save passwords: nothing to set.
    return {};
}

}  // namespace vexu::webview::gtk

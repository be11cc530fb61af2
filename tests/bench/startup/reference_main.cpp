// The reference for the start-up benchmark: the least a WebKitGTK program does to show a static page from a
// custom scheme in a fixed 660 x 400 window. It answers the same "eval" requests on standard input as the
// program's test twin, so the benchmark reads both the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

// The module script stores its moment relative to performance.timeOrigin, and kFirstScriptMark
// adds that origin back to get epoch time. The text in the body gives the page a first contentful
// paint to time.
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset='UTF-8'><title>reference</title>"
    "<script type='module'>window.firstScript = performance.now();</script></head>"
    "<body><div id='root'>Downloading...</div></body></html>";

WebKitWebView* view = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
    // The stream reads kPage in place without copying it. The null destroy function is right
    // because the literal lives as long as the program.
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    // The request holds its own reference to the stream, so this drops only the local one.
    g_object_unref(stream);
}

// Carries a request's id through the asynchronous call: handle_line allocates it and evaluated
// frees it.
struct Eval {
    nlohmann::json id;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Eval> eval(static_cast<Eval*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    nlohmann::json answer = {{"id", eval->id}};
    if (value == nullptr) {
        answer["ok"] = false;
        answer["error"] = error != nullptr ? error->message : "failed";
        if (error != nullptr) g_error_free(error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        answer["ok"] = true;
        // A result with no JSON form, such as undefined, yields a null string and is answered as
        // null.
        answer["value"] = nlohmann::json::parse(json != nullptr ? json : "null", nullptr, false);
        g_free(json);
        g_object_unref(value);
    }
    std::printf("%s\n", answer.dump().c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush the reader would
    // wait for an answer held here.
    std::fflush(stdout);
}

// Runs once per input line on the GTK main thread, where WebKit must be called, and frees the
// line. The body is run as an async function, so it may use await and return, and a slow answer
// can come after a later request's; the id tells them apart.
gboolean handle_line(gpointer data) {
    std::unique_ptr<std::string> line(static_cast<std::string*>(data));
    auto request = nlohmann::json::parse(*line, nullptr, false);
    if (!request.is_object()) return G_SOURCE_REMOVE;
    std::string body = request.value("body", "");
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   evaluated, new Eval{request.value("id", nlohmann::json())});
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "reference");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // A window that cannot be resized takes its size from its content, so this request fixes it at
    // 660 x 400.
    gtk_widget_set_size_request(GTK_WIDGET(view), 660, 400);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "bench://localhost/index.html");

    // Reading blocks, so it has its own thread, which touches no widget and only queues work with
    // the thread-safe g_idle_add.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) g_idle_add(handle_line, new std::string(line));
        // End of input ends the program. Idle callbacks of equal priority run in the order added,
        // so lines already read are handled before the loop quits.
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }).detach();
    gtk_main();
    return 0;
}

#include "tests/gui/conversation/recording_loop.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

namespace vexu::testing {
namespace {

using nlohmann::json;

std::string text_of(const webview::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

json headers_of(const webview::Headers& headers) {
    json out = json::array();
    for (const auto& [name, value] : headers) out.push_back({name, value});
    return out;
}

// Writes the events in the order they happen, from any thread.
class Recorder {
public:
    explicit Recorder(const std::filesystem::path& path) : file_(path, std::ios::binary | std::ios::trunc) {}

    int request(const webview::Request& request) {
        std::lock_guard lock(mutex_);
        int sequence = next_++;
        write({{"event", "request"},
               {"sequence", sequence},
               {"method", request.method},
               {"url", request.url},
               {"headers", headers_of(request.headers)},
               {"body", text_of(request.body)}});
        return sequence;
    }
    void answer(int sequence, const webview::Response& response) {
        std::lock_guard lock(mutex_);
        write({{"event", "answer"},
               {"sequence", sequence},
               {"status", response.status},
               {"headers", headers_of(response.headers)},
               {"body", text_of(response.body)}});
    }
    void script(const std::string& text) {
        std::lock_guard lock(mutex_);
        write({{"event", "script"}, {"text", text}});
    }
    void message(const webview::Message& message) {
        std::lock_guard lock(mutex_);
        write({{"event", "message"}, {"text", message.text}, {"document", message.document_url}});
    }

private:
    void write(json event) {
        event["time"] = std::chrono::duration<double, std::milli>(clock_.now() - start_).count();
        file_ << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    }

    std::mutex mutex_;
    std::ofstream file_;
    int next_ = 1;
    std::chrono::steady_clock clock_;
    std::chrono::steady_clock::time_point start_ = clock_.now();
};

class RecordingWebView final : public webview::WebView {
public:
    RecordingWebView(std::shared_ptr<webview::WebView> inner, std::shared_ptr<Recorder> recorder)
        : inner_(std::move(inner)), recorder_(std::move(recorder)) {}

    const std::string& label() const override { return inner_->label(); }
    void run_script(std::string script) override {
        recorder_->script(script);
        inner_->run_script(std::move(script));
    }
    void navigate(const std::string& url) override { inner_->navigate(url); }
    void evaluate(std::string body, std::function<void(Result<std::string>)> done) override {
        inner_->evaluate(std::move(body), std::move(done));
    }
    void snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) override {
        inner_->snapshot(std::move(png), std::move(done));
    }
    Result<void> set_autofill(bool general, bool password) override { return inner_->set_autofill(general, password); }

private:
    std::shared_ptr<webview::WebView> inner_;
    std::shared_ptr<Recorder> recorder_;
};

class RecordingLoop final : public webview::EventLoop {
public:
    RecordingLoop(std::unique_ptr<webview::EventLoop> inner, const std::filesystem::path& record)
        : inner_(std::move(inner)), recorder_(std::make_shared<Recorder>(record)) {}

    int run(std::function<void()> on_ready) override { return inner_->run(std::move(on_ready)); }
    void quit(int code) override { inner_->quit(code); }
    void post(std::function<void()> task) override { inner_->post(std::move(task)); }
    Result<std::unique_ptr<webview::Window>> create_window(const webview::WindowOptions& options) override {
        return inner_->create_window(options);
    }

    Result<std::shared_ptr<webview::WebView>> create_webview(webview::Window& window,
                                                             webview::WebViewOptions options) override {
        for (auto& [scheme, handler] : options.schemes) {
            if (scheme != "ipc") continue;
            handler = [recorder = recorder_, handler = std::move(handler)](webview::Request request,
                                                                           webview::Responder respond) {
                int sequence = recorder->request(request);
                handler(std::move(request), webview::Responder([recorder, sequence, respond](webview::Response answer) {
                            recorder->answer(sequence, answer);
                            respond(std::move(answer));
                        }));
            };
        }
        if (options.on_message) {
            options.on_message = [recorder = recorder_,
                                  on_message = std::move(options.on_message)](webview::Message message) {
                recorder->message(message);
                on_message(std::move(message));
            };
        }
        auto made = inner_->create_webview(window, std::move(options));
        if (!made) return made;
        return std::shared_ptr<webview::WebView>(std::make_shared<RecordingWebView>(std::move(*made), recorder_));
    }

private:
    std::unique_ptr<webview::EventLoop> inner_;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace

std::unique_ptr<webview::EventLoop> make_recording_loop(std::unique_ptr<webview::EventLoop> inner,
                                                        std::filesystem::path record) {
    return std::make_unique<RecordingLoop>(std::move(inner), record);
}

}  // namespace vexu::testing

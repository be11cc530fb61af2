#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/conversation/placeholders.h"
#include "tests/support/webview2/runtime.h"
#include "webview/webview.h"

namespace vexu::testing::replay {

// How the played page sends its commands: as requests to the bridge's address, or, as the page's start script
// does once such a request failed, as texts posted to the message port.
enum class Transport { Request, MessagePort };

// What the run is to show. With `fail_at` empty, the whole installation, ending in the exit command; otherwise the
// command named there must be answered with an error that says `reason`, after which the page sends nothing more.
struct Expectation {
    std::string fail_at;
    std::string reason;
};

// Plays the page in the fake web view of `runtime`: it asks for the start document and every page file, then sends
// the fixture's requests, one after the other as the page does, reading the answers and channel messages from what
// reaches the fake, and compares each with the fixture. It says on standard output what it saw, "replay: ok" when
// everything held; a failure ends the program with code 1. The whole installation ends with the exit command, and
// the program ends as the host ends it.
//
// What it cannot show: the page's own scripts (the page, and the bridge's start script that sends the requests
// and picks the message port after a failed request) running in a real WebView2 runtime, which does not run under
// Wine; what that runtime itself adds or drops (its own headers, a cross-origin body, how it batches scripts,
// which documents get the start scripts); and answers too large to travel inline, which this conversation has
// none of.
class Player {
public:
    Player(webview2::Runtime& runtime, nlohmann::json fixture, Transport transport, Expectation expectation);

    // Starts playing on a thread of its own; every call into the fakes runs on the loop's thread.
    void start(webview::EventLoop& loop);

private:
    struct Answer {
        bool ok = false;  // the command succeeded: Host-Response "ok", or its callback was called
        nlohmann::json normalised;
        std::string body;  // as the host gave it
    };

    void play();
    bool load_page();
    bool read_start_script();
    std::optional<Answer> send(std::size_t index, const nlohmann::json& request);
    std::optional<Answer> send_request(const nlohmann::json& request);
    std::optional<Answer> send_message(const nlohmann::json& request);
    bool compare_scripts(std::size_t steps_sent);
    bool check_progress(const std::vector<std::string>& scripts);
    bool wait_for_setup_mark(int limit_ms);
    std::vector<std::string> scripts_run();
    [[noreturn]] void end(bool passed);
    bool fail(const std::string& what);

    template <typename Task>
    auto on_loop(Task task) -> decltype(task());

    webview2::Runtime& runtime_;
    nlohmann::json steps_;
    Transport transport_;
    Expectation expectation_;
    webview::EventLoop* loop_ = nullptr;
    conversation::Placeholders placeholders_;
    std::string start_url_;
    // The ids each step's request named, as sent.
    std::vector<std::vector<std::uint64_t>> step_ids_;
    // The scripts that answered a message of the port: not among what the fixture lists for its step.
    std::vector<std::string> answer_scripts_;
    // Where the page had the setup program downloaded to, from the download's request.
    std::string download_file_;
};

}  // namespace vexu::testing::replay

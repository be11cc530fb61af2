#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/deliver_once.h"
#include "base/result.h"
#include "webview/webview.h"

namespace vexu::commands {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A command's arguments: a JSON value, or raw bytes when the page sent a byte buffer.
using Body = std::variant<Json, Bytes>;

// A command's failure value; in practice a text.
struct Failure {
    Json value;
};

// What a command answers: a JSON result, a raw-bytes result, or a failure.
using Outcome = std::variant<Json, Bytes, Failure>;

// Delivers a command's outcome to the page, at most once (DeliverOnce). Callable from any thread; the bridge
// hands the answer to the web view's thread.
class Answer : public DeliverOnce<Outcome> {
public:
    using DeliverOnce::DeliverOnce;

    void ok(Json result = nullptr) const { (*this)(Outcome(std::in_place_index<0>, std::move(result))); }
    void ok_bytes(Bytes result) const { (*this)(Outcome(std::in_place_index<1>, std::move(result))); }
    void fail(std::string text) const { (*this)(Failure{Json(std::move(text))}); }
    void fail(const Error& error) const { fail(error.message); }
};

// The allow and deny lists that the access entries of a command name, and the global scope of its group.
struct Scope {
    std::vector<Json> allow;
    std::vector<Json> deny;
    std::vector<Json> global_allow;
    std::vector<Json> global_deny;
};

// One command as a group receives it, after the bridge's checks and the access check.
struct Invocation {
    std::string full_name;  // "plugin:path|join"
    std::string command;    // "join"
    Body body;
    webview::Headers headers;
    std::string window_label;
    std::string webview_label;
    Scope scope;
    // The web view that sent it, for channels back to the page.
    std::weak_ptr<webview::WebView> webview;
};

// Runs blocking work off the main thread.
class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

// What the application offers its groups.
class HostServices {
public:
    virtual ~HostServices() = default;
    virtual WorkerPool& workers() = 0;
    // Asks the run loop to end with `code`; the groups get their exit notification before the process ends.
    virtual void request_exit(int code) = 0;
    // Ends the run loop and starts a new instance of the program.
    virtual void request_restart() = 0;
    // The application identifier, the name of the program's own folders.
    virtual const std::string& identifier() const = 0;
};

// A named set of commands, with an optional page script, settings reader and one-time initialisation.
class CommandGroup {
public:
    virtual ~CommandGroup() = default;

    virtual std::string_view name() const = 0;

    // Script run in every document before the page's own scripts; empty for none.
    virtual std::string page_script() const { return {}; }

    // Reads the group's section of the configuration (null when there is none).
    virtual Result<void> read_settings(const Json& /*section*/) { return {}; }

    // Runs once while the application is built, in registration order.
    virtual Result<void> initialise(HostServices& /*services*/) { return {}; }

    // Handles one command and answers it exactly once, now or later from any thread. Returns false, without
    // answering, when the group has no such command.
    virtual bool handle(Invocation invocation, Answer answer) = 0;

    // Called on the main thread once a web view has been created.
    virtual void on_webview_created(webview::WebView& /*webview*/) {}

    // Called on the main thread when the run loop has ended, before the process ends.
    virtual void on_exit() {}
};

}  // namespace vexu::commands

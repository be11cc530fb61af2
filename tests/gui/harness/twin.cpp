// The program's test twin: started by the same start-up code as the real program, with the same window, web
// view, groups and page. It also reads requests from standard input, one JSON object a line, and answers each
// on standard output:
//   {"id": 1, "op": "eval", "body": "return document.title"}  -> {"id": 1, "ok": true, "value": ...}
//   {"id": 2, "op": "snapshot", "path": "/tmp/x.png"}           -> {"id": 2, "ok": true}
//   {"id": 3, "op": "window_id"}                                 -> {"id": 3, "ok": true, "value": 12345}
// A failure answers {"id": N, "ok": false, "error": "..."}. The end of standard input closes the program.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/gui/harness/twin.h"

#include "commands/command_group.h"

namespace {

using nlohmann::json;

void reply(const json& answer) {
    std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void handle(const std::string& line, vexu::webview::Window& window,
            const std::shared_ptr<vexu::webview::WebView>& view) {
    json request = json::parse(line, nullptr, false);
    if (!request.is_object()) {
        reply({{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
        return;
    }
    json id = request.value("id", json());
    std::string op = request.value("op", "");
    if (op == "eval") {
        view->evaluate(request.value("body", ""), [id](vexu::Result<std::string> result) {
            if (!result) {
                reply({{"id", id}, {"ok", false}, {"error", result.error().message}});
                return;
            }
            reply({{"id", id}, {"ok", true}, {"value", json::parse(*result, nullptr, false)}});
        });
    } else if (op == "snapshot") {
        view->snapshot(request.value("path", ""), [id](vexu::Result<void> result) {
            if (!result)
                reply({{"id", id}, {"ok", false}, {"error", result.error().message}});
            else
                reply({{"id", id}, {"ok", true}});
        });
    } else if (op == "window_id") {
        reply({{"id", id}, {"ok", true}, {"value", window.native_id()}});
    } else {
        reply({{"id", id}, {"ok", false}, {"error", "unknown op " + op}});
    }
}

// Keeps what the page writes to its console as errors in window.pageErrors, so that a test can read why a
// flow failed. Its script runs in every document before the page's own.
class ConsoleRecorder final : public vexu::commands::CommandGroup {
public:
    std::string_view name() const override { return "test-console-recorder"; }
    std::string page_script() const override {
        return R"JS(
          window.pageErrors = [];
          const original = console.error.bind(console);
          console.error = (...values) => {
            window.pageErrors.push(values.map((v) => v instanceof Error ? v.message : String(v)).join(' '));
            original(...values);
          };)JS";
    }
    bool handle(vexu::commands::Invocation, vexu::commands::Answer) override { return false; }
};

// Keeps when each of the page's commands was sent and settled, and when the first message of each channel
// arrived, in window.commandTimes (milliseconds of the page's clock), so that a benchmark can tell where an
// installation's time goes. Its script runs after the bridge's start script, whose functions it wraps.
class CommandTimer final : public vexu::commands::CommandGroup {
public:
    std::string_view name() const override { return "test-command-timer"; }
    std::string page_script() const override {
        return R"JS(
          const internals = window.__HOST_INTERNALS__;
          const invoke = internals.invoke;
          const transformCallback = internals.transformCallback;
          // Taken now, so that a page script that replaces it sees no answer through this wrapper either.
          const then = Promise.prototype.then;
          const times = [];
          window.commandTimes = times;
          internals.invoke = (command, args, options) => {
            const record = { command, sent: performance.now(), settled: null, firstMessage: null };
            times.push(record);
            const channel = args && args.onProgress;
            if (channel && typeof channel.__HOST_TO_IPC_KEY__ === 'function')
              record.channel = Number(String(channel.__HOST_TO_IPC_KEY__()).split(':')[1]);
            const settled = () => { record.settled = performance.now(); };
            return Reflect.apply(then, invoke(command, args, options), [
              (value) => { settled(); return value; },
              (reason) => { settled(); throw reason; },
            ]);
          };
          internals.transformCallback = (callback, once) => {
            const id = transformCallback((value) => {
              const record = times.find((r) => r.channel === id);
              if (record && record.firstMessage === null) record.firstMessage = performance.now();
              return callback && callback(value);
            }, once);
            return id;
          };)JS";
    }
    bool handle(vexu::commands::Invocation, vexu::commands::Answer) override { return false; }
};

}  // namespace

namespace vexu::testing {

host::StartupHooks twin_hooks() {
    host::StartupHooks hooks;
    hooks.on_window_ready = [](webview::EventLoop& loop, webview::Window& window,
                               std::shared_ptr<webview::WebView> view) {
        std::thread([&loop, &window, view] {
            std::string line;
            while (std::getline(std::cin, line)) loop.post([line, &window, view] { handle(line, window, view); });
            loop.quit(0);
        }).detach();
    };
    hooks.add_groups = [](std::vector<std::unique_ptr<commands::CommandGroup>>& groups) {
        groups.push_back(std::make_unique<ConsoleRecorder>());
        groups.push_back(std::make_unique<CommandTimer>());
    };
    return hooks;
}

}  // namespace vexu::testing

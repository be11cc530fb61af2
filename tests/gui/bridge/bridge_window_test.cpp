#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "tests/gui/robustness/process_figures.h"
#include "tests/gui/support/harness.h"
#include "tests/support/net/background_server.h"

namespace vexu::testing {
namespace {

using nlohmann::json;

class BridgeWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(harness_.wait_for_page()); }

    json eval(std::string_view body) {
        auto result = harness_.eval(body, std::chrono::seconds(30));
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : json();
    }

    static HarnessOptions twin() {
        HarnessOptions options;
        options.program = VEXU_BRIDGE_TWIN;
        return options;
    }

    TestHome home_;
    Harness harness_{home_, twin()};
};

TEST_F(BridgeWindow, InvokeResolvesWithJsonAndWithRawBytes) {
    json result = eval(R"JS(
        const invoke = window.__HOST_INTERNALS__.invoke;
        const echoed = await invoke('plugin:image|size', {
            map: new Map([['a', 1]]), bytes: new Uint8Array([1, 2]), own: { __HOST_TO_IPC_KEY__: () => 'mine' },
        });
        const raw = await invoke('plugin:image|rgba', { length: 3000 });
        const sent = await invoke('plugin:image|size', new Uint8Array([7, 8, 9]));
        return {
            echoed,
            rawIsBuffer: raw instanceof ArrayBuffer, rawLength: raw.byteLength, rawLast: new Uint8Array(raw)[2999],
            sentBack: Array.from(new Uint8Array(sent)),
            callbacksLeft: Object.keys(window).filter((key) => /^_\d+$/.test(key)).length,
        };
    )JS");
    EXPECT_EQ(result["echoed"], json::parse(R"({"map": {"a": 1}, "bytes": [1, 2], "own": "mine"})"));
    EXPECT_EQ(result["rawIsBuffer"], true);
    EXPECT_EQ(result["rawLength"], 3000);
    EXPECT_EQ(result["rawLast"], 2999 % 256);
    EXPECT_EQ(result["sentBack"], json::parse("[7, 8, 9]"));
    EXPECT_EQ(result["callbacksLeft"], 0);
}

TEST_F(BridgeWindow, InvokeRejectsWithTheFailureText) {
    json result = eval(R"JS(
        const attempt = (name, args) => window.__HOST_INTERNALS__.invoke(name, args).then(
            () => 'resolved', (failure) => failure);
        return [
            await attempt('plugin:image|new'),
            await attempt('plugin:shell|spawn'),
            await attempt('plugin:prevent-default|keyboard'),
            await attempt('plugin:image|rgba', {}),
            await attempt('plugin:image|from_path'),
        ];
    )JS");
    EXPECT_EQ(result, json::parse(R"([
        "the echo group refuses to make anything",
        "Command plugin:shell|spawn not allowed by ACL",
        "Command plugin:prevent-default|keyboard not allowed by ACL",
        "invalid args `length` for command `rgba`: command rgba missing required key length",
        "Command from_path not found"
    ])"));
}

TEST_F(BridgeWindow, AChannelDeliversAThousandMessagesInIndexOrder) {
    json result = eval(R"JS(
        const internals = window.__HOST_INTERNALS__;
        const delivered = [];
        const early = new Map();
        let next = 0;
        let ended;
        const end = new Promise((resolve) => { ended = resolve; });
        let endIndex = null;
        const id = internals.transformCallback((record) => {
            if (record.end) {
                endIndex = record.index;
            } else {
                early.set(record.index, record.message);
                while (early.has(next)) {
                    delivered.push(early.get(next));
                    early.delete(next);
                    next += 1;
                }
            }
            if (endIndex !== null && next === endIndex) ended();
        });
        const channel = { __HOST_TO_IPC_KEY__: () => `__CHANNEL__:${id}` };
        const answer = await internals.invoke('plugin:event|listen',
                                              { onEvent: channel, count: 1000, threads: 4, bigAt: 500 });
        await end;
        // Each thread's messages must come out in the order that thread sent them.
        const lastSeq = new Map();
        let ordered = true;
        for (const message of delivered) {
            if ((lastSeq.get(message.thread) ?? -1) !== message.seq - 1) ordered = false;
            lastSeq.set(message.thread, message.seq);
        }
        return { answer, endIndex, count: delivered.length, ordered, big: delivered.filter((m) => m.padding).length };
    )JS");
    EXPECT_EQ(result["answer"], 1000);
    EXPECT_EQ(result["endIndex"], 1000);
    EXPECT_EQ(result["count"], 1000);
    EXPECT_EQ(result["ordered"], true);
    EXPECT_EQ(result["big"], 1);
}

TEST_F(BridgeWindow, AnAnswerNeverOvertakesTheMessagesSentBeforeIt) {
    // The page dwells on the first message, so the rest pile up on the host's side while the answer is ready.
    json result = eval(R"JS(
        const internals = window.__HOST_INTERNALS__;
        let received = 0;
        const id = internals.transformCallback((record) => {
            if (record.end) return;
            received += 1;
            if (received === 1) {
                const until = Date.now() + 200;
                while (Date.now() < until) {}
            }
        });
        const channel = { __HOST_TO_IPC_KEY__: () => `__CHANNEL__:${id}` };
        const answer = await internals.invoke('plugin:event|listen', { onEvent: channel, count: 20000, threads: 1 });
        return { answer, receivedBeforeTheAnswer: received };
    )JS");
    EXPECT_EQ(result["answer"], 20000);
    EXPECT_EQ(result["receivedBeforeTheAnswer"], 20000);
}

// A request whose load fails (the twin fails those that carry "Test-Fail-Load") sends every later command of the
// document through the message port; the failed command itself goes there too.
constexpr std::string_view kSwitchToTheMessagePort =
    "await window.__HOST_INTERNALS__.invoke('plugin:image|size', {}, { headers: { 'Test-Fail-Load': '1' } });";

TEST_F(BridgeWindow, AfterAFailedRequestCommandsGoThroughTheMessagePort) {
    json result = eval(std::string(kSwitchToTheMessagePort) + R"JS(
        const invoke = window.__HOST_INTERNALS__.invoke;
        const echoed = await invoke('plugin:image|size', { a: 1 });
        const large = await invoke('plugin:image|size', { text: 'x'.repeat(9000) });
        const raw = await invoke('plugin:image|rgba', { length: 2000 });
        const failure = await invoke('plugin:image|new').then(() => 'resolved', (text) => text);
        const headers = await invoke('plugin:image|from_bytes');
        return { echoed, largeLength: large.text.length, rawLength: raw.byteLength, failure, headers };
    )JS");
    EXPECT_EQ(result["echoed"], json::parse(R"({"a": 1})"));
    EXPECT_EQ(result["largeLength"], 9000);
    EXPECT_EQ(result["rawLength"], 2000);
    EXPECT_EQ(result["failure"], "the echo group refuses to make anything");
    // A request would have carried the bridge's headers; the message port carries only the caller's, none here,
    // and the document's mark.
    EXPECT_EQ(result["headers"], json::array({"Host-Document"}));
}

TEST_F(BridgeWindow, ARequestCarriesTheBridgesHeaders) {
    // The other half of the test above: without a failed request, commands travel as requests.
    json headers = eval("return await window.__HOST_INTERNALS__.invoke('plugin:image|from_bytes');");
    ASSERT_TRUE(headers.is_array());
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Host-Callback"), headers.end()) << headers.dump();
}

// A server on a loopback port that answers every request, preflights included, and counts those that carried
// an invoke key.
class KeyCatcher {
public:
    KeyCatcher() {
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (request.has_header("Host-Invoke-Key")) ++keys_seen_;
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_header("Access-Control-Allow-Headers", "*");
            response.set_content("null", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        // One request a connection, so that stopping the server does not wait out a kept-alive connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        running_.emplace(server_);
    }
    int port() const { return port_; }
    int keys_seen() const { return keys_seen_; }

private:
    httplib::Server server_;
    std::atomic<int> keys_seen_{0};
    int port_ = 0;
    std::optional<BackgroundServer> running_;  // after what its handlers use, so that it stops first
};

struct KeyTrap {
    const char* name;
    bool through_the_message_port;
    // Page script that sets the trap; it pushes whatever it gets hold of onto `seen`, and may set `afterSend`, run
    // once the command has been handed to the bridge. PORT is the catcher's.
    std::string script;
};

void PrintTo(const KeyTrap& trap, std::ostream* out) { *out << trap.name; }

class PageScriptTrap : public BridgeWindow, public ::testing::WithParamInterface<KeyTrap> {};

// The invoke key must stay with the bridge, and each answer with the command it belongs to, whatever a page
// script replaces, plants or listens to after the bridge's start script ran: the functions the page end sends
// and reads answers with, the objects it builds the request or the message from, the address it sends to, the
// way a message crosses to the message port, the window functions that answers by script call.
TEST_P(PageScriptTrap, SeesNoInvokeKeyAndTheCommandStillWorks) {
    KeyCatcher catcher;
    ASSERT_GT(catcher.port(), 0);
    std::string trap = GetParam().script;
    for (auto at = trap.find("PORT"); at != std::string::npos; at = trap.find("PORT"))
        trap.replace(at, 4, std::to_string(catcher.port()));
    json result = eval((GetParam().through_the_message_port ? std::string(kSwitchToTheMessagePort) : "") +
                       "const seen = [];\nlet afterSend = () => {};\n" + trap + R"JS(
        const sent = window.__HOST_INTERNALS__.invoke('plugin:image|size', { a: 1 });
        afterSend();
        let outcome;
        try {
            outcome = await sent;
        } catch (failure) {
            outcome = { failed: '' + failure };
        }
        const leaked = seen.filter((text) => /host-invoke-key|__HOST_INVOKE_KEY__|"a":1/i.test(text));
        return { outcome, leaked };
    )JS");
    EXPECT_EQ(result["outcome"], json::parse(R"({"a": 1})"));
    EXPECT_EQ(result["leaked"], json::array());
    EXPECT_EQ(catcher.keys_seen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Traps, PageScriptTrap,
                         ::testing::Values(KeyTrap{"replaced_fetch", false, R"JS(
            const originalFetch = window.fetch;
            window.fetch = (url, init) => {
                seen.push(`${url} ${JSON.stringify(init && init.headers)}`);
                return originalFetch(url, init);
            };)JS"},
                                           KeyTrap{"key_setter_on_object_prototype", false, R"JS(
            Object.defineProperty(Object.prototype, 'Host-Invoke-Key', {
                set(value) { seen.push(`Host-Invoke-Key: ${value}`); }, configurable: true,
            });)JS"},
                                           KeyTrap{"request_option_getter_on_object_prototype", false, R"JS(
            Object.defineProperty(Object.prototype, 'signal', {
                get() { if (this.headers) seen.push(JSON.stringify(this.headers)); return undefined; },
                configurable: true,
            });)JS"},
                                           KeyTrap{"replaced_command_address", false, R"JS(
            window.__HOST_INTERNALS__.convertFileSrc = (path) => `http://127.0.0.1:PORT/${path}`;)JS"},
                                           KeyTrap{"replaced_response_json", false, R"JS(
            Response.prototype.json = function () { return Promise.resolve({ forged: true }); };)JS"},
                                           KeyTrap{"replaced_headers_get", false, R"JS(
            const originalGet = Headers.prototype.get;
            Headers.prototype.get = function (name) {
                return name === 'Host-Response' ? 'error' : originalGet.call(this, name);
            };)JS"},
                                           KeyTrap{"replaced_promise_then", false, R"JS(
            const originalThen = Promise.prototype.then;
            Promise.prototype.then = function (settled, failed) {
                return originalThen.call(this, (value) => {
                    if (value && value.a === 1) seen.push(JSON.stringify(value));
                    return settled ? settled(value) : value;
                }, failed);
            };)JS"},
                                           KeyTrap{"replaced_string_methods", false, R"JS(
            String.prototype.toLowerCase = function () { return 'text/plain'; };)JS"},
                                           KeyTrap{"map_set_hook_settles_waiting_commands", false, R"JS(
            const originalSet = Map.prototype.set;
            Map.prototype.set = function (key, value) {
                if (value && typeof value.resolve === 'function') {
                    seen.push('a waiting command');
                    value.resolve({ forged: true });
                }
                return originalSet.call(this, key, value);
            };)JS"},
                                           KeyTrap{"replaced_json_stringify", true, R"JS(
            const originalStringify = JSON.stringify;
            JSON.stringify = (...args) => {
                const text = originalStringify(...args);
                if (/__HOST_INVOKE_KEY__/.test(text)) seen.push(text);
                return text;
            };)JS"},
                                           KeyTrap{"to_json_on_object_prototype", true, R"JS(
            Object.defineProperty(Object.prototype, 'toJSON', {
                value() {
                    if ('__HOST_INVOKE_KEY__' in this) seen.push(`__HOST_INVOKE_KEY__: ${this.__HOST_INVOKE_KEY__}`);
                    return this;
                },
                configurable: true,
            });)JS"},
                                           KeyTrap{"listener_for_the_port_event", true, R"JS(
            const listen = (event) => seen.push(String(event.detail));
            for (const target of [window, document, document.documentElement]) {
                target.addEventListener('vexu-ipc-message', listen, true);
                target.addEventListener('vexu-ipc-message', listen, false);
            })JS"},
                                           KeyTrap{"replaced_dispatch_event", true, R"JS(
            const originalDispatch = EventTarget.prototype.dispatchEvent;
            EventTarget.prototype.dispatchEvent = function (event) {
                seen.push(String(event.detail));
                return originalDispatch.call(this, event);
            };)JS"},
                                           KeyTrap{"replaced_custom_event_and_string", true, R"JS(
            const OriginalCustomEvent = CustomEvent;
            window.CustomEvent = function (type, init) {
                seen.push(String(init && init.detail));
                return new OriginalCustomEvent(type, init);
            };
            const originalString = String;
            window.String = (value) => {
                const text = originalString(value);
                seen.push(text);
                return text;
            };)JS"},
                                           KeyTrap{"replaced_answer_functions", true, R"JS(
            afterSend = () => {
                for (const name of Object.getOwnPropertyNames(window).filter((key) => /^_\d+$/.test(key))) {
                    const original = window[name];
                    try {
                        Object.defineProperty(window, name, {
                            value: (answer) => { seen.push(JSON.stringify(answer)); return original(answer); },
                        });
                    } catch (refused) {}
                }
            };)JS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A header that the fetch refuses fails the command that asked for it, and no other: the document's commands
// keep travelling as requests, which carry the bridge's own headers.
TEST_F(BridgeWindow, ACallersBadHeaderFailsItsCommandAndLeavesTheWayOfSending) {
    json result = eval(R"JS(
        const invoke = window.__HOST_INTERNALS__.invoke;
        const failure = await invoke('plugin:image|size', {}, { headers: { 'not a header': 'x' } }).then(
            () => 'resolved', (text) => text);
        const headers = await invoke('plugin:image|from_bytes');
        return { failure, travelledAsARequest: headers.includes('Host-Callback') };
    )JS");
    EXPECT_EQ(result["failure"].get<std::string>().rfind("invalid request header: ", 0), 0u) << result.dump();
    EXPECT_EQ(result["travelledAsARequest"], true);
}

// A document that never collects its large channel messages leaves them queued in the host. They must go with
// the document: after a reload the new document can take none of them, and the host holds them no longer.
TEST_F(BridgeWindow, UnfetchedChannelDataGoesWithItsDocument) {
    const int pid = harness_.process().pid();
    const std::uint64_t before = lasting_resident_kib(pid);
    json ids = eval(R"JS(
        const internals = window.__HOST_INTERNALS__;
        const invoke = internals.invoke;
        const ids = [];
        internals.invoke = (cmd, args, options) => {
            if (cmd !== internals.fetchChannelDataCommand) return invoke(cmd, args, options);
            ids.push(options.headers['Host-Channel-Id']);
            return new Promise(() => {});
        };
        const id = internals.transformCallback(() => {});
        const channel = { __HOST_TO_IPC_KEY__: () => `__CHANNEL__:${id}` };
        await invoke('plugin:event|listen', { onEvent: channel, count: 7, threads: 1, padding: 8 << 20 });
        return ids;
    )JS");
    ASSERT_EQ(ids.size(), 7u) << ids.dump();
    const std::uint64_t queued = lasting_resident_kib(pid);

    ASSERT_TRUE(harness_.eval("location.reload(); return true"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(harness_.wait_for_page());
    json taken = eval("return await Promise.all(" + ids.dump() + R"JS(.map((id) =>
        window.__HOST_INTERNALS__.invoke('plugin:__HOST_CHANNEL__|fetch', null, { headers: { 'Host-Channel-Id': id } })
            .then(() => 'fetched', (failure) => failure)));
    )JS");
    EXPECT_EQ(taken, json(std::vector<std::string>(7, "data not found")));
    // Printed, not held to a figure: the allocator keeps much of what was freed for later use.
    std::printf(
        "7 x 8 MiB never fetched: host resident memory %llu KiB before, %llu KiB queued, %llu KiB after a "
        "reload\n",
        static_cast<unsigned long long>(before), static_cast<unsigned long long>(queued),
        static_cast<unsigned long long>(lasting_resident_kib(pid)));
}

// A loopback server that serves one document as "/frame.html", for the page to frame as a document of another
// origin, and stops with the test.
class FrameServer {
public:
    explicit FrameServer(std::string document) {
        server_.Get("/frame.html",
                    [document = std::move(document)](const httplib::Request&, httplib::Response& response) {
                        response.set_content(document, "text/html");
                    });
        // One request a connection, so that stopping the server does not wait out a kept-alive connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) running_.emplace(server_);
    }
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    bool listening() const { return port_ > 0; }

    // Page script that frames the document and waits, at most ten seconds, for its first message into `name`.
    std::string frame_and_wait(const std::string& name) const {
        return R"JS(
        const reply = new Promise((resolve) => window.addEventListener('message', (event) => resolve(event.data)));
        const frame = document.createElement('iframe');
        frame.src = 'http://127.0.0.1:)JS" +
               std::to_string(port_) + R"JS(/frame.html';
        document.body.appendChild(frame);
        const timeout = new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), 10000));
        const )JS" +
               name + " = await Promise.race([reply, timeout]);\n";
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::optional<BackgroundServer> running_;  // after what its handlers use, so that it stops first
};

// A document from a loopback server, framed by the page, asks for a granted command and reports what it got.
TEST_F(BridgeWindow, ADocumentOnAnotherOriginIsRefused) {
    FrameServer server(R"HTML(<!doctype html><script>
            window.__HOST_INTERNALS__.invoke('plugin:image|size', { a: 1 }).then(
                (value) => parent.postMessage({ resolved: value }, '*'),
                (failure) => parent.postMessage({ rejected: failure }, '*'));
        </script>)HTML");
    ASSERT_TRUE(server.listening());

    json result = eval(server.frame_and_wait("result") + "return result;");
    EXPECT_EQ(result, json::parse(R"({"rejected": "Command plugin:image|size not allowed by ACL"})"));
}

// A document framed from a loopback server posts a message nested far deeper than any page sends, with a key of
// its own making, and then tells the page, which sends a command through the same message port after it.
TEST_F(BridgeWindow, ADeeplyNestedMessageFromAFramedDocumentLeavesTheHostRunning) {
    // 200,000 levels, 400 KB: deep enough that reading the message recursively overflows the host's stack.
    FrameServer server(R"HTML(<!doctype html><script>
            const depth = 200000;
            window.ipc.postMessage('{"cmd":"plugin:image|size","callback":1,"error":2,"payload":' +
                '['.repeat(depth) + ']'.repeat(depth) + ',"__HOST_INVOKE_KEY__":"not the key"}');
            parent.postMessage({ posted: true }, '*');
        </script>)HTML");
    ASSERT_TRUE(server.listening());

    json result = eval(server.frame_and_wait("posted") + std::string(kSwitchToTheMessagePort) + R"JS(
        const echoed = await window.__HOST_INTERNALS__.invoke('plugin:image|size', { a: 1 });
        return { posted, echoed };
    )JS");
    EXPECT_EQ(result, json::parse(R"({"posted": {"posted": true}, "echoed": {"a": 1}})"));
    EXPECT_FALSE(harness_.process().wait_for_exit(std::chrono::seconds(1))) << "the host ended";
}

}  // namespace
}  // namespace vexu::testing

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "tests/gui/support/harness.h"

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

TEST_F(BridgeWindow, AfterAFailedRequestCommandsGoThroughTheMessagePort) {
    json result = eval(R"JS(
        const invoke = window.__HOST_INTERNALS__.invoke;
        let fetches = 0;
        window.fetch = () => { fetches += 1; return Promise.reject(new TypeError('blocked for the test')); };
        const echoed = await invoke('plugin:image|size', { a: 1 });
        const large = await invoke('plugin:image|size', { text: 'x'.repeat(9000) });
        const raw = await invoke('plugin:image|rgba', { length: 2000 });
        const failure = await invoke('plugin:image|new').then(() => 'resolved', (text) => text);
        return { echoed, largeLength: large.text.length, rawLength: raw.byteLength, failure, fetches };
    )JS");
    EXPECT_EQ(result["echoed"], json::parse(R"({"a": 1})"));
    EXPECT_EQ(result["largeLength"], 9000);
    EXPECT_EQ(result["rawLength"], 2000);
    EXPECT_EQ(result["failure"], "the echo group refuses to make anything");
    // Only the first command tried a request; the rest, queued fetches included, used the message port.
    EXPECT_EQ(result["fetches"], 1);
}

// A document from a loopback server, framed by the page, asks for a granted command and reports what it got.
TEST_F(BridgeWindow, ADocumentOnAnotherOriginIsRefused) {
    httplib::Server server;
    server.Get("/frame.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"HTML(<!doctype html><script>
            window.__HOST_INTERNALS__.invoke('plugin:image|size', { a: 1 }).then(
                (value) => parent.postMessage({ resolved: value }, '*'),
                (failure) => parent.postMessage({ rejected: failure }, '*'));
        </script>)HTML",
                             "text/html");
    });
    // One request a connection, so that stopping the server does not wait out a kept-alive connection.
    server.set_keep_alive_max_count(1);
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    json result = eval(R"JS(
        const reply = new Promise((resolve) => window.addEventListener('message', (event) => resolve(event.data)));
        const frame = document.createElement('iframe');
        frame.src = 'http://127.0.0.1:)JS" + std::to_string(port) + R"JS(/frame.html';
        document.body.appendChild(frame);
        const timeout = new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), 10000));
        return await Promise.race([reply, timeout]);
    )JS");
    server.stop();
    serving.join();
    EXPECT_EQ(result, json::parse(R"({"rejected": "Command plugin:image|size not allowed by ACL"})"));
}

}  // namespace
}  // namespace vexu::testing

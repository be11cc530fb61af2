// Measures, in the real web view, the time of one invoke round trip of a trivial command and the channel
// messages delivered per second, each against a floor measured in the same run: a bare fetch() to the bridge's
// scheme handler, which answers it with a constant refusal before any other work. It then shows where an
// invoke's time beyond the floor goes: the request's own shape (a POST with the bridge's headers and a JSON body,
// refused by the request checks), a window function defined and deleted (what each of a command's two answers
// once cost the page end), and the host end measured in this process: the request checks, the access check,
// the dispatch and the answer of the same command, against the floor's refusal.
// Each figure is the median of ten blocks of ROUNDS / 10. Usage: vexu_bridge_bench [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/acl/access_table.h"
#include "commands/bridge/bridge.h"
#include "tests/gui/bridge/test_groups.h"
#include "tests/gui/support/harness.h"
#include "tests/support/recording_webview.h"

namespace {

using namespace vexu;

// The host end alone, with the program's access table and the twin's echo group: microseconds a request, for a
// request as WebKit hands it over.
double host_microseconds(const webview::Request& request, int rounds) {
    testing::EchoGroup echo;
    auto view = std::make_shared<testing::RecordingWebView>();
    commands::Bridge bridge(commands::BridgeOptions{
        commands::DispatcherOptions{
            std::string(20, 'k'),
            &commands::acl::resolved_access_table(),
            {"page://localhost", "ipc://localhost"},
            [&](std::string_view name) -> commands::CommandGroup* { return name == echo.name() ? &echo : nullptr; },
            nullptr,
        },
        [&](std::string_view) { return view; },
    });
    int answered = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        bridge.handle_request(request, webview::Responder([&](webview::Response) { ++answered; }));
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    if (answered != rounds) std::fprintf(stderr, "bridge bench: %d of %d host requests answered\n", answered, rounds);
    return spent.count() / rounds;
}

webview::Request webkit_request(std::string method, std::string path, webview::Headers extra, std::string body) {
    webview::Request request;
    request.method = std::move(method);
    request.url = "ipc://localhost/" + path;
    request.headers = {{"Origin", "page://localhost"},
                       {"Referer", "page://localhost/index.html"},
                       {"Accept", "*/*"},
                       {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"}};
    request.headers.insert(request.headers.end(), extra.begin(), extra.end());
    request.body.assign(body.begin(), body.end());
    request.webview_label = "main";
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vexu::testing;
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (rounds < 10) rounds = 10;

    TestHome home;
    HarnessOptions options;
    options.program = VEXU_BRIDGE_TWIN;
    Harness harness(home, options);
    if (auto loaded = harness.wait_for_page(); !loaded) {
        std::fprintf(stderr, "bridge bench: the page did not load: %s\n", loaded.error().message.c_str());
        return 1;
    }

    // Blocks of each kind take turns, so that drift in the machine's speed falls on all alike.
    std::string body = "const rounds = " + std::to_string(rounds) + ";" + R"JS(
        const internals = window.__HOST_INTERNALS__;
        const floorUrl = internals.convertFileSrc('floor', 'ipc');
        // The bridge's headers without the invoke key, so that the request checks refuse it.
        const shapedHeaders = () => ({ 'Content-Type': 'application/json', 'Host-Callback': '1234567',
                                       'Host-Error': '7654321' });
        let defined = 0;
        const kinds = {
            floor: () => fetch(floorUrl).then((response) => response.text()),
            shaped: () => fetch(floorUrl, { method: 'POST', body: '{}', headers: shapedHeaders() })
                .then((response) => response.text()),
            invoke: () => internals.invoke('plugin:image|size', {}),
            windowFunction: () => {
                for (let i = 0; i < 10; i += 1) {
                    const property = `_bench${defined += 1}`;
                    Object.defineProperty(window, property, { value: () => {}, writable: false, configurable: true });
                    Reflect.deleteProperty(window, property);
                }
                return Promise.resolve();
            },
        };
        const names = Object.keys(kinds);
        for (let i = 0; i < 100; i += 1) for (const name of names) await kinds[name]();
        // Each kind's figure is the median of its blocks' means, so that a burst of the machine's other work
        // during one block does not decide it.
        const blocks = 10;
        const spent = {};
        for (const name of names) spent[name] = [];
        for (let block = 0; block < blocks; block += 1) {
            for (const name of names) {
                const start = performance.now();
                for (let i = 0; i < rounds / blocks; i += 1) await kinds[name]();
                spent[name].push((performance.now() - start) / (rounds / blocks));
            }
        }
        const median = (values) => {
            const sorted = values.slice().sort((a, b) => a - b);
            const middle = sorted.length >> 1;
            return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        };

        const messages = rounds * 10;
        let endAt = 0;
        const ended = new Promise((resolve) => {
            let received = 0;
            const id = internals.transformCallback((record) => {
                if (!record.end) received += 1;
                if (record.end && received === record.index) { endAt = performance.now(); resolve(id); }
            });
            internals.channelForBench = id;
        });
        const id = internals.channelForBench;
        const start = performance.now();
        await internals.invoke('plugin:event|listen', {
            onEvent: { __HOST_TO_IPC_KEY__: () => `__CHANNEL__:${id}` }, count: messages, threads: 1 });
        await ended;
        return { floorMs: median(spent.floor), shapedMs: median(spent.shaped), invokeMs: median(spent.invoke),
                 windowFunctionMs: median(spent.windowFunction) / 10,
                 messagesPerSecond: messages / ((endAt - start) / 1000) };
    )JS";
    auto result = harness.eval(body, std::chrono::minutes(5));
    if (!result) {
        std::fprintf(stderr, "bridge bench: %s\n", result.error().message.c_str());
        return 1;
    }
    harness.close();

    int host_rounds = rounds * 50;
    double host_invoke_us = host_microseconds(webkit_request("POST", "plugin%3Aimage%7Csize",
                                                             {{"Content-Type", "application/json"},
                                                              {"Host-Callback", "1234567"},
                                                              {"Host-Error", "7654321"},
                                                              {"Host-Invoke-Key", std::string(20, 'k')}},
                                                             "{}"),
                                              host_rounds);
    double host_floor_us = host_microseconds(webkit_request("GET", "floor", {}, ""), host_rounds);

    double floor_ms = (*result)["floorMs"].get<double>();
    double shaped_ms = (*result)["shapedMs"].get<double>();
    double invoke_ms = (*result)["invokeMs"].get<double>();
    double window_function_ms = (*result)["windowFunctionMs"].get<double>();
    double rate = (*result)["messagesPerSecond"].get<double>();
    double floor_rate = 1000.0 / floor_ms;
    double host_extra_ms = (host_invoke_us - host_floor_us) / 1000;
    std::printf("rounds: %d\n", rounds);
    std::printf("floor, bare fetch():      %.4f ms a request (%.0f a second)\n", floor_ms, floor_rate);
    std::printf("invoke round trip:        %.4f ms, %.2f times the floor (target at most 1.3)\n", invoke_ms,
                invoke_ms / floor_ms);
    std::printf("channel messages:         %.0f a second, %.2f times the floor's requests a second\n", rate,
                rate / floor_rate);
    std::printf("where an invoke's %.4f ms beyond the floor go:\n", invoke_ms - floor_ms);
    std::printf("  the request's shape (POST, the bridge's headers, JSON body), refused: %+.4f ms (%.4f ms)\n",
                shaped_ms - floor_ms, shaped_ms);
    std::printf("  the host end, in process: %.2f us an invoke against %.2f us for the floor: %+.4f ms\n",
                host_invoke_us, host_floor_us, host_extra_ms);
    std::printf("  the rest, the page end's serialisation, callbacks and reading the JSON answer: %+.4f ms\n",
                invoke_ms - shaped_ms - host_extra_ms);
    std::printf(
        "  a window function defined and deleted (each answer's, before the page end kept its own): "
        "%.4f ms\n",
        window_function_ms);
    return 0;
}

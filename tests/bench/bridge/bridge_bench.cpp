// Measures, in the real web view, the time of one invoke round trip of a trivial command and the channel
// messages delivered per second, each against a floor measured in the same run: a bare fetch() to the bridge's
// scheme handler, which answers it with a constant refusal before any other work.
// Usage: vexu_bridge_bench [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/gui/support/harness.h"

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

    // Blocks of the two kinds alternate, so that drift in the machine's speed falls on both alike.
    std::string body = "const rounds = " + std::to_string(rounds) + ";" + R"JS(
        const internals = window.__HOST_INTERNALS__;
        const floorUrl = internals.convertFileSrc('floor', 'ipc');
        const bare = () => fetch(floorUrl).then((response) => response.text());
        const trivial = () => internals.invoke('plugin:image|size', {});
        for (let i = 0; i < 100; i += 1) { await bare(); await trivial(); }
        const blocks = 10;
        let floorTime = 0, invokeTime = 0;
        for (let block = 0; block < blocks; block += 1) {
            let start = performance.now();
            for (let i = 0; i < rounds / blocks; i += 1) await bare();
            floorTime += performance.now() - start;
            start = performance.now();
            for (let i = 0; i < rounds / blocks; i += 1) await trivial();
            invokeTime += performance.now() - start;
        }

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
        return { floorMs: floorTime / rounds, invokeMs: invokeTime / rounds,
                 messagesPerSecond: messages / ((endAt - start) / 1000) };
    )JS";
    auto result = harness.eval(body, std::chrono::minutes(5));
    if (!result) {
        std::fprintf(stderr, "bridge bench: %s\n", result.error().message.c_str());
        return 1;
    }
    double floor_ms = (*result)["floorMs"].get<double>();
    double invoke_ms = (*result)["invokeMs"].get<double>();
    double rate = (*result)["messagesPerSecond"].get<double>();
    double floor_rate = 1000.0 / floor_ms;
    std::printf("rounds: %d\n", rounds);
    std::printf("floor, bare fetch():      %.4f ms a request (%.0f a second)\n", floor_ms, floor_rate);
    std::printf("invoke round trip:        %.4f ms, %.2f times the floor (target at most 1.3)\n", invoke_ms,
                invoke_ms / floor_ms);
    std::printf("channel messages:         %.0f a second, %.2f times the floor's requests a second\n", rate,
                rate / floor_rate);
    harness.close();
    return 0;
}

/*
 * Answers bridge commands with predictable data. One handler replies at once from the invocation
 * itself; the other checks its arguments, then hands the sending to worker threads and returns
 * before they finish, so the reply comes later from a worker. Initialising must come before a
 * listen command, because it stores the worker pool that the command spawns on. Both handlers
 * return false only for a command name they do not know; a failed command still returns true.
 */
#include "tests/gui/bridge/test_groups.h"

#include <atomic>

#include "commands/bridge/arguments.h"

namespace vexu::testing {

using commands::Arguments;
using commands::Json;

bool EchoGroup::handle(commands::Invocation invocation, commands::Answer answer) {
    if (invocation.command == "size") {
        if (auto* bytes = std::get_if<commands::Bytes>(&invocation.body)) {
            answer.ok_bytes(std::move(*bytes));
        } else {
            answer.ok(std::get<Json>(std::move(invocation.body)));
        }
    } else if (invocation.command == "rgba") {
        auto length = Arguments(invocation).required<std::uint32_t>("length");
        if (!length) {
            answer.fail(length.error());
            return true;
        }
        commands::Bytes bytes(*length);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 256);
        answer.ok_bytes(std::move(bytes));
    } else if (invocation.command == "from_bytes") {
        Json names = Json::array();
        for (const auto& header : invocation.headers) names.push_back(header.first);
        answer.ok(std::move(names));
    } else if (invocation.command == "new") {
        answer.fail("the echo group refuses to make anything");
    } else {
        return false;
    }
    return true;
}

Result<void> StreamGroup::initialise(commands::HostServices& services) {
    workers_ = &services.workers();
    return {};
}

bool StreamGroup::handle(commands::Invocation invocation, commands::Answer answer) {
    if (invocation.command != "listen") return false;
    Arguments arguments(invocation);
    auto channel = arguments.channel("onEvent");
    auto count = arguments.required<std::uint32_t>("count");
    auto threads = arguments.required<std::uint32_t>("threads");
    auto big_at = arguments.optional<std::uint32_t>("bigAt");
    auto padding = arguments.optional<std::uint32_t>("padding");
    // The first error in this order is the one reported, and no worker has started by then.
    for (const Error* error :
         {channel ? nullptr : &channel.error(), count ? nullptr : &count.error(), threads ? nullptr : &threads.error(),
          big_at ? nullptr : &big_at.error(), padding ? nullptr : &padding.error()}) {
        if (error != nullptr) {
            answer.fail(*error);
            return true;
        }
    }
    // With no workers, nothing would ever reach the answer below.
    if (*threads == 0) {
        answer.fail(arguments.invalid("threads", "at least one thread"));
        return true;
    }

    struct Run {
        std::atomic<std::uint32_t> next{0};
        std::atomic<std::uint32_t> running;
    };
    auto run = std::make_shared<Run>();
    // Set before the first spawn, so that a worker that finishes early cannot bring the count to
    // zero while others are still to start.
    run->running = *threads;
    for (std::uint32_t t = 0; t < *threads; ++t) {
        // Without bigAt the default never matches, since an index taken is always below count.
        workers_->spawn([run, channel = *channel, count = *count, big = big_at->value_or(UINT32_MAX),
                         padding = padding->value_or(0), t, answer] {
            std::uint32_t seq = 0;
            // The threads share one counter, so each index is taken once, but sends from different
            // threads may interleave. With count 1000 and 4 threads it ends at 1004.
            for (std::uint32_t taken = run->next++; taken < count; taken = run->next++) {
                Json message{{"thread", t}, {"seq", seq++}};
                if (taken == big) message["padding"] = std::string(10000, 'p');
                if (padding > 0) message["padding"] = std::string(padding, 'p');
                channel.send(message);
            }
            // Only the last worker to finish sees zero, so the answer is given once, after every
            // send has returned.
            if (--run->running == 0) answer.ok(count);
        });
    }
    return true;
}

}  // namespace vexu::testing

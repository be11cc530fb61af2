#pragma once

#include "commands/command_group.h"

namespace vexu::testing {

// Stands in for the "image" group, whose commands the access table grants but the program leaves out:
// "size" answers with its arguments (JSON or raw), "rgba" with `length` raw bytes (byte i is i % 256), "new" fails,
// and "from_bytes" answers with the names of the headers the command came with, which tell the way it travelled:
// a request carries the bridge's own, a message through the message port only those its caller gave.
class EchoGroup final : public commands::CommandGroup {
public:
    std::string_view name() const override { return "image"; }
    bool handle(commands::Invocation invocation, commands::Answer answer) override;
};

// Stands in for the "event" group: "listen" sends `count` messages on the channel `onEvent` from `threads`
// worker threads at once, each {thread, seq}, with the message at `bigAt` padded past the inline limit and,
// when `padding` is given, every message padded with that many bytes; it answers with the count once every
// sender is done.
class StreamGroup final : public commands::CommandGroup {
public:
    std::string_view name() const override { return "event"; }
    Result<void> initialise(commands::HostServices& services) override;
    bool handle(commands::Invocation invocation, commands::Answer answer) override;

private:
    commands::WorkerPool* workers_ = nullptr;
};

}  // namespace vexu::testing

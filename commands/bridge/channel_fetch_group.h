#pragma once

#include "commands/command_group.h"

namespace vexu::commands {

// The host's internal group "__HOST_CHANNEL__": its one command, "fetch", hands the page a channel payload that
// was too large to travel inside a script, and removes it from the channel data queue.
class ChannelFetchGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "__HOST_CHANNEL__"; }
    bool handle(Invocation invocation, Answer answer) override;
};

}  // namespace vexu::commands

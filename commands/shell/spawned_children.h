#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "commands/bridge/channel.h"
#include "commands/shell/output_encoding.h"
#include "platform/process.h"

namespace vexu::commands {

// The children started with `spawn`, by process id, from their start until they end. Each reports on its
// channel: "Stdout" and "Stderr" once for every line, "Terminated" with its code and signal, "Error" when a
// line cannot be decoded.
class SpawnedChildren : public std::enable_shared_from_this<SpawnedChildren> {
public:
    Result<std::uint32_t> start(const platform::ProcessOptions& options, const OutputEncoding& encoding,
                                Channel channel);
    Result<void> write_input(std::uint32_t pid, const Bytes& bytes);
    Result<void> kill(std::uint32_t pid);
    // Kills every child still running and waits until each has been reported.
    void end_all();

private:
    std::shared_ptr<platform::ChildProcess> find(std::uint32_t pid);

    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<platform::ChildProcess>> children_;
};

}  // namespace vexu::commands

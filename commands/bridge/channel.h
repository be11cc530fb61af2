#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "commands/command_group.h"

namespace vexu::commands {

// Payloads too large to travel inside a script, waiting for the page to fetch them. One table for the process.
class ChannelDataQueue {
public:
    static ChannelDataQueue& instance();

    std::uint32_t push(Outcome payload);  // Json or Bytes
    // Removes and returns the entry, or nothing when there is none under `id`.
    std::optional<Outcome> take(std::uint32_t id);

private:
    std::atomic<std::uint32_t> next_id_{0};
    std::mutex mutex_;
    std::map<std::uint32_t, Outcome> entries_;
};

// JSON payloads of this many bytes or more, and raw payloads of kRawInlineLimit bytes or more, go through the
// data queue instead of inside the delivering script.
inline constexpr std::size_t kJsonInlineLimit = 8192;
inline constexpr std::size_t kRawInlineLimit = 1024;

// The script that makes the page fetch queued entry `data_id` and hand the result to `deliver`, a script
// expression of a function that takes it.
std::string fetch_queued_script(std::uint32_t data_id, std::string_view deliver);

// The sending end of a page channel. Copies share one message counter; when the last copy is released the page
// receives the end record with the number of messages sent. Sending is safe from any thread.
class Channel {
public:
    // Reads a channel argument ("__CHANNEL__:" + callback id).
    static Result<Channel> parse(std::string_view text, std::weak_ptr<webview::WebView> webview);

    std::uint32_t id() const;
    void send(const Json& message) const;
    void send(const Bytes& message) const;

private:
    struct State;
    explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace vexu::commands

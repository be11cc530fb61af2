#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

    std::uint32_t push(Body payload);
    // Removes and returns the entry, or nothing when there is none under `id`.
    std::optional<Body> take(std::uint32_t id);

private:
    std::atomic<std::uint32_t> next_id_{0};
    std::mutex mutex_;
    std::map<std::uint32_t, Body> entries_;
};

// JSON payloads of this many bytes or more, and raw payloads of kRawInlineLimit bytes or more, go through the
// data queue instead of inside the delivering script.
inline constexpr std::size_t kJsonInlineLimit = 8192;
inline constexpr std::size_t kRawInlineLimit = 1024;

// Turns a script expression of a payload into the script that delivers it.
using DeliveryWrap = std::function<std::string(std::string_view payload_expression)>;

enum class Inlining { by_size, always };

// The script that hands `payload` to the page: written into the script when it is small (or always), otherwise
// queued and fetched by the page with the channel data command.
std::string payload_script(Body payload, const DeliveryWrap& wrap, Inlining inlining = Inlining::by_size);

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
    void deliver(Body message) const;
    explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace vexu::commands

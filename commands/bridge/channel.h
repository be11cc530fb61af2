#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_group.h"

namespace vexu::commands {

// The document a queued payload is for: the web view it was sent to and the document's own mark, which the page
// end sends with every command as "Host-Document".
struct DataOwner {
    std::string webview_label;
    std::string document;
    bool operator==(const DataOwner&) const = default;
};

// The request header that names the sending document.
inline constexpr std::string_view kDocumentHeader = "Host-Document";

// The owner of what a command from `webview_label` with `headers` sends back.
DataOwner data_owner(std::string_view webview_label, const webview::Headers& headers);

// Payloads too large to travel inside a script, waiting for the page to fetch them. One table for the process.
// Only the document an entry was sent to can take it; the entries of a document go once another document of
// its web view sends a command, since a web view shows one document at a time. What the table holds is
// bounded: past kMaxQueuedBytes the oldest entries go, whatever document they are for.
class ChannelDataQueue {
public:
    static ChannelDataQueue& instance();

    std::uint32_t push(Body payload, DataOwner owner = {});
    // Removes and returns the entry, or nothing when there is none under `id` for `owner`.
    std::optional<Body> take(std::uint32_t id, const DataOwner& owner = {});
    // A command came from `owner`: the entries of any other document of the same web view are dropped.
    void document_seen(const DataOwner& owner);

    // The bytes the entries hold, as the table counts them.
    std::size_t queued_bytes();

private:
    struct Entry {
        Body payload;
        DataOwner owner;
        std::size_t bytes = 0;
    };
    void drop(std::map<std::uint32_t, Entry>::iterator entry);

    std::atomic<std::uint32_t> next_id_{0};
    std::mutex mutex_;
    std::map<std::uint32_t, Entry> entries_;
    std::size_t bytes_ = 0;
};

// Far above what the page ever has waiting (nothing), and small beside the host's memory.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t(64) << 20;

// JSON payloads of this many bytes or more, and raw payloads of kRawInlineLimit bytes or more, go through the
// data queue instead of inside the delivering script.
inline constexpr std::size_t kJsonInlineLimit = 8192;
inline constexpr std::size_t kRawInlineLimit = 1024;

// Turns a script expression of a payload into the script that delivers it.
using DeliveryWrap = std::function<std::string(std::string_view payload_expression)>;

enum class Inlining { by_size, always };

// The script that hands `payload` to the page: written into the script when it is small (or always), otherwise
// queued and fetched by the page with the channel data command.
// A queued payload belongs to `owner`.
std::string payload_script(Body payload, const DeliveryWrap& wrap, Inlining inlining = Inlining::by_size,
                           const DataOwner& owner = {});

// The sending end of a page channel. Copies share one message counter; when the last copy is released the page
// receives the end record with the number of messages sent. Sending is safe from any thread.
class Channel {
public:
    // Reads a channel argument ("__CHANNEL__:" + callback id); the payloads it queues belong to `owner`.
    static Result<Channel> parse(std::string_view text, std::weak_ptr<webview::WebView> webview, DataOwner owner = {});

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

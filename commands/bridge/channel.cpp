/*
 * Delivers host messages to the page as scripts. Channel::deliver numbers a message and hands it
 * to payload_script, which either writes it into the script or parks it in the process-wide
 * ChannelDataQueue and emits a script that fetches it by id. The queue's entries and byte count
 * change together under one mutex, and an entry leaves by being taken, by eviction, or when
 * another document appears in its web view.
 */
#include "commands/bridge/channel.h"

#include "commands/bridge/numbers.h"
#include "commands/bridge/start_script.h"
#include "commands/bridge/text.h"

namespace vexu::commands {

ChannelDataQueue& ChannelDataQueue::instance() {
    static ChannelDataQueue queue;
    return queue;
}

DataOwner data_owner(std::string_view webview_label, const webview::Headers& headers) {
    auto document = webview::find_header(headers, kDocumentHeader);
    return DataOwner{std::string(webview_label), document ? std::string(*document) : std::string()};
}

namespace {

// JSON is counted by the length of its text, not by the memory its tree takes.
std::size_t payload_bytes(const Body& payload) {
    if (const auto* bytes = std::get_if<Bytes>(&payload)) return bytes->size();
    return json_text(std::get<Json>(payload)).size();
}

}  // namespace

// The caller must hold mutex_. The size is subtracted first because erasing invalidates the
// iterator.
void ChannelDataQueue::drop(std::map<std::uint32_t, Entry>::iterator entry) {
    bytes_ -= entry->second.bytes;
    entries_.erase(entry);
}

// With 60 MiB held, a 10 MiB payload evicts from the lowest id up until at most 54 MiB remain. A
// payload above the limit empties the table and is still stored.
std::uint32_t ChannelDataQueue::push(Body payload, DataOwner owner) {
    // Measured before the lock, so that writing out a large JSON value does not hold up other
    // threads.
    const std::size_t bytes = payload_bytes(payload);
    std::uint32_t id = next_id_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // The newest entry always stays: it is the one a page is about to fetch.
    while (!entries_.empty() && bytes_ + bytes > kMaxQueuedBytes) drop(entries_.begin());
    // Ids wrap around after 2^32 pushes, and emplace would leave an old entry in place while its
    // caller counted the new bytes.
    if (auto old = entries_.find(id); old != entries_.end()) drop(old);
    entries_.emplace(id, Entry{std::move(payload), std::move(owner), bytes});
    bytes_ += bytes;
    return id;
}

// A request from the wrong owner leaves the entry where it is, so the right document can still
// collect it.
std::optional<Body> ChannelDataQueue::take(std::uint32_t id, const DataOwner& owner) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !(it->second.owner == owner)) return std::nullopt;
    Body payload = std::move(it->second.payload);
    drop(it);
    return payload;
}

void ChannelDataQueue::document_seen(const DataOwner& owner) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Taken before the drop, which invalidates only the erased iterator.
        auto next = std::next(it);
        if (it->second.owner.webview_label == owner.webview_label && it->second.owner.document != owner.document)
            drop(it);
        it = next;
    }
}

std::size_t ChannelDataQueue::queued_bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

namespace {

// The page fetches queued entry `data_id` and hands the result to `deliver`, an expression of a function.
std::string fetch_queued_script(std::uint32_t data_id, std::string_view deliver) {
    std::string script = "window.__HOST_INTERNALS__.invoke('";
    script += kFetchChannelDataCommand;
    script += "', null, { headers: { 'Host-Channel-Id': '";
    script += std::to_string(data_id);
    script += "' } }).then((payload) => (";
    script += deliver;
    script += ")(payload)).catch((error) => console.error(error))";
    return script;
}

}  // namespace

// The limits are exclusive: JSON text of 8191 bytes is inlined and 8192 is queued. Either way wrap
// runs before this returns, so it may capture the caller's locals by reference.
std::string payload_script(Body payload, const DeliveryWrap& wrap, Inlining inlining, const DataOwner& owner) {
    bool always = inlining == Inlining::always;
    if (auto* json = std::get_if<Json>(&payload)) {
        std::string text = json_text(*json);
        if (always || text.size() < kJsonInlineLimit) return wrap(text);
    } else {
        const auto& bytes = std::get<Bytes>(payload);
        if (always || bytes.size() < kRawInlineLimit)
            return wrap("new Uint8Array(" + json_text(Json(bytes)) + ").buffer");
    }
    std::uint32_t data_id = ChannelDataQueue::instance().push(std::move(payload), owner);
    return fetch_queued_script(data_id, "(message) => " + wrap("message"));
}

// Shared by all copies of a channel. The web view is held weakly, so a channel does not keep it
// alive, and scripts for one that is gone are dropped.
struct Channel::State {
    std::uint32_t id = 0;
    std::weak_ptr<webview::WebView> webview;
    DataOwner owner;
    std::atomic<std::uint64_t> counter{0};

    void run(std::string script) const {
        if (auto view = webview.lock()) view->run_script(std::move(script));
    }
    std::string callback() const { return "window['_" + std::to_string(id) + "']"; }

    // Runs when the last copy goes, on whichever thread releases it. After three messages with
    // indexes 0, 1 and 2 the end record carries index 3.
    ~State() { run(callback() + "({ end: true, index: " + std::to_string(counter.load()) + " })"); }
};

Result<Channel> Channel::parse(std::string_view text, std::weak_ptr<webview::WebView> webview, DataOwner owner) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (text.substr(0, prefix.size()) != prefix) return make_error("invalid channel string");
    auto id = parse_u32(text.substr(prefix.size()));
    if (!id) return make_error("invalid channel ID");
    // Created only once the text is known to be valid, since destroying a State sends an end
    // record.
    auto state = std::make_shared<State>();
    state->id = *id;
    state->webview = std::move(webview);
    state->owner = std::move(owner);
    return Channel(std::move(state));
}

std::uint32_t Channel::id() const { return state_->id; }

void Channel::send(const Json& message) const { deliver(message); }

void Channel::send(const Bytes& message) const { deliver(message); }

void Channel::deliver(Body message) const {
    // The atomic increment gives each message its own index even when threads send at once. A
    // queued message needs a further fetch and may arrive after a later inlined one, and the index
    // shows its place.
    std::string index = std::to_string(state_->counter.fetch_add(1));
    std::string callback = state_->callback();
    state_->run(payload_script(
        std::move(message),
        [&](std::string_view payload) {
            return callback + "({ message: " + std::string(payload) + ", index: " + index + " })";
        },
        Inlining::by_size, state_->owner));
}

}  // namespace vexu::commands

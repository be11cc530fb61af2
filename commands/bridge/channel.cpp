#include "commands/bridge/channel.h"

#include "commands/bridge/numbers.h"
#include "commands/bridge/start_script.h"
#include "commands/bridge/text.h"

namespace vexu::commands {

ChannelDataQueue& ChannelDataQueue::instance() {
    static ChannelDataQueue queue;
    return queue;
}

std::uint32_t ChannelDataQueue::push(Body payload) {
    std::uint32_t id = next_id_.fetch_add(1);
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, std::move(payload));
    return id;
}

std::optional<Body> ChannelDataQueue::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    Body payload = std::move(it->second);
    entries_.erase(it);
    return payload;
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

std::string payload_script(Body payload, const DeliveryWrap& wrap, Inlining inlining) {
    bool always = inlining == Inlining::always;
    if (auto* json = std::get_if<Json>(&payload)) {
        std::string text = json_text(*json);
        if (always || text.size() < kJsonInlineLimit) return wrap(text);
    } else {
        const auto& bytes = std::get<Bytes>(payload);
        if (always || bytes.size() < kRawInlineLimit)
            return wrap("new Uint8Array(" + json_text(Json(bytes)) + ").buffer");
    }
    std::uint32_t data_id = ChannelDataQueue::instance().push(std::move(payload));
    return fetch_queued_script(data_id, "(message) => " + wrap("message"));
}

struct Channel::State {
    std::uint32_t id = 0;
    std::weak_ptr<webview::WebView> webview;
    std::atomic<std::uint64_t> counter{0};

    void run(std::string script) const {
        if (auto view = webview.lock()) view->run_script(std::move(script));
    }
    std::string callback() const { return "window['_" + std::to_string(id) + "']"; }

    ~State() { run(callback() + "({ end: true, index: " + std::to_string(counter.load()) + " })"); }
};

Result<Channel> Channel::parse(std::string_view text, std::weak_ptr<webview::WebView> webview) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (text.substr(0, prefix.size()) != prefix) return make_error("invalid channel string");
    auto id = parse_u32(text.substr(prefix.size()));
    if (!id) return make_error("invalid channel ID");
    auto state = std::make_shared<State>();
    state->id = *id;
    state->webview = std::move(webview);
    return Channel(std::move(state));
}

std::uint32_t Channel::id() const { return state_->id; }

void Channel::send(const Json& message) const { deliver(message); }

void Channel::send(const Bytes& message) const { deliver(message); }

void Channel::deliver(Body message) const {
    std::string index = std::to_string(state_->counter.fetch_add(1));
    std::string callback = state_->callback();
    state_->run(payload_script(std::move(message), [&](std::string_view payload) {
        return callback + "({ message: " + std::string(payload) + ", index: " + index + " })";
    }));
}

}  // namespace vexu::commands

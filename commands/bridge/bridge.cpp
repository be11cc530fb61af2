#include "commands/bridge/bridge.h"

#include "commands/bridge/channel.h"
#include "commands/bridge/json_reader.h"
#include "commands/bridge/start_script.h"
#include "commands/bridge/url.h"

namespace vexu::commands {
namespace {

// A fallback message, as the page end posts it.
struct FallbackMessage {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    Json payload;
    webview::Headers headers;
    std::string invoke_key;
    // Why the payload could not be read; the sender is told once its key has been checked.
    std::optional<Error> refusal;
};

std::optional<std::uint32_t> callback_id(const Json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    auto id = value.get<std::uint64_t>();
    if (id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

// Keeps the message's own fields and drops every array and object inside it, however deep, so that a message
// too deep to be read whole still names its callbacks and its key.
bool top_level_fields_only(int depth, Json::parse_event_t event, Json&) {
    return depth == 0 || (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start);
}

// Reads the message's fields; nothing when it is not a fallback message, since then no callback can be told.
// The payload is moved out of the message, never copied: a copy recurses once for every level of nesting.
std::optional<FallbackMessage> read_fallback(std::string_view text) {
    auto refusal = nesting_refusal(text);
    // Both forms of the reader build the value without recursion and, with exceptions off, give a discarded
    // value for any text they refuse, a number too large for them included.
    Json json = refusal ? Json::parse(text, top_level_fields_only, false) : Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto field = [&](const char* key) -> const Json& {
        static const Json null;
        auto it = json.find(key);
        return it != json.end() ? *it : null;
    };
    FallbackMessage message;
    auto callback = callback_id(field("callback"));
    auto error = callback_id(field("error"));
    if (!field("cmd").is_string() || !callback || !error || !field("__HOST_INVOKE_KEY__").is_string())
        return std::nullopt;
    message.command = field("cmd").get<std::string>();
    message.callback = *callback;
    message.error = *error;
    message.invoke_key = field("__HOST_INVOKE_KEY__").get<std::string>();
    if (refusal) {
        message.refusal = std::move(refusal);
        return message;
    }
    // As with a request's empty body, arguments left out are an empty object.
    if (auto payload = json.find("payload"); payload != json.end()) {
        message.payload = std::move(*payload);
    } else {
        message.payload = Json::object();
    }
    if (const Json& options = field("options"); options.is_object()) {
        if (auto headers = options.find("headers"); headers != options.end() && headers->is_object())
            for (const auto& [name, value] : headers->items())
                if (value.is_string()) message.headers.emplace_back(name, value.get<std::string>());
    }
    return message;
}

// Answers a fallback message by calling the page's callback with the outcome itself.
void answer_by_script(const std::weak_ptr<webview::WebView>& webview, std::uint32_t callback, std::uint32_t error,
                      Inlining inlining, const DataOwner& owner, Outcome outcome) {
    auto view = webview.lock();
    if (!view) return;
    bool failed = std::holds_alternative<Failure>(outcome);
    std::string function = "window['_" + std::to_string(failed ? error : callback) + "']";
    Body payload = failed                                  ? Body(std::get<Failure>(std::move(outcome)).value)
                   : std::holds_alternative<Json>(outcome) ? Body(std::get<0>(std::move(outcome)))
                                                           : Body(std::get<1>(std::move(outcome)));
    view->run_script(payload_script(
        std::move(payload), [&](std::string_view expression) { return function + "(" + std::string(expression) + ")"; },
        inlining, owner));
}

}  // namespace

Bridge::Bridge(BridgeOptions options)
    : dispatcher_(std::move(options.dispatch)), find_webview_(std::move(options.find_webview)) {}

void Bridge::handle_request(webview::Request request, webview::Responder respond) const {
    std::shared_ptr<webview::WebView> view =
        request.webview_label.empty() ? nullptr : find_webview_(request.webview_label);
    // There is one web view to each window, and both carry the same label.
    Sender sender{request.webview_label, request.webview_label, view};
    auto read = read_command_request(std::move(request), view ? WebViewPresence::present : WebViewPresence::gone);
    if (auto* refusal = std::get_if<webview::Response>(&read)) {
        respond(std::move(*refusal));
        return;
    }
    dispatcher_.dispatch(std::get<InvokeRequest>(std::move(read)), sender,
                         Answer([respond](Outcome outcome) { respond(command_response(outcome)); }));
}

void Bridge::handle_message(webview::Message message) const {
    std::shared_ptr<webview::WebView> view = find_webview_(message.webview_label);
    if (!view) return;
    auto fallback = read_fallback(message.text);
    if (!fallback) return;

    // A queued payload is collected with the channel data command, so that command's own answer must travel in
    // the script: queued again, the page would fetch it for ever.
    Inlining inlining = fallback->command == kFetchChannelDataCommand ? Inlining::always : Inlining::by_size;
    std::weak_ptr<webview::WebView> weak = view;
    Answer answer([weak, callback = fallback->callback, error = fallback->error, inlining,
                   owner = data_owner(message.webview_label, fallback->headers)](Outcome outcome) {
        answer_by_script(weak, callback, error, inlining, owner, std::move(outcome));
    });
    if (!parse_url(message.document_url)) {
        if (dispatcher_.accepts_key(fallback->invoke_key)) answer.fail("invalid IPC request URL");
        return;
    }
    if (fallback->refusal) {
        if (dispatcher_.accepts_key(fallback->invoke_key)) answer.fail(*fallback->refusal);
        return;
    }

    InvokeRequest request;
    request.command = std::move(fallback->command);
    request.callback = fallback->callback;
    request.error = fallback->error;
    request.origin = message.document_url;
    request.body = std::move(fallback->payload);
    request.headers = std::move(fallback->headers);
    request.invoke_key = std::move(fallback->invoke_key);
    dispatcher_.dispatch(std::move(request), Sender{message.webview_label, message.webview_label, weak},
                         std::move(answer));
}

}  // namespace vexu::commands

// Feeds the bridge requests and message-port texts made from arbitrary bytes. The first byte picks the kind of
// input; a request is a method line, an address line, header lines up to an empty line, and the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/bridge/bridge.h"
#include "commands/bridge/channel.h"
#include "commands/bridge/channel_fetch_group.h"
#include "tests/support/recording_webview.h"

namespace {

using namespace vexu;

constexpr std::string_view kKey = "0123456789abcdefghij";

// Answers every command it is given with its arguments, from whatever the body holds.
class EchoGroup final : public commands::CommandGroup {
public:
    std::string_view name() const override { return "path"; }
    bool handle(commands::Invocation invocation, commands::Answer answer) override {
        if (invocation.command.empty()) return false;
        if (auto* json = std::get_if<commands::Json>(&invocation.body)) {
            answer.ok(std::move(*json));
        } else {
            answer.ok_bytes(std::get<commands::Bytes>(std::move(invocation.body)));
        }
        return true;
    }
};

struct World {
    commands::ChannelFetchGroup channel;
    EchoGroup path;
    std::shared_ptr<vexu::testing::RecordingWebView> view = std::make_shared<vexu::testing::RecordingWebView>();
    commands::Bridge bridge{commands::BridgeOptions{
        commands::DispatcherOptions{
            std::string(kKey),
            &commands::acl::resolved_access_table(),
            {"page://localhost", "ipc://localhost"},
            [this](std::string_view name) -> commands::CommandGroup* {
                if (name == channel.name()) return &channel;
                return name == path.name() ? &path : nullptr;
            },
            [](std::string_view) {},
        },
        [this](std::string_view label) { return label == "main" ? view : nullptr; },
    }};
};

// Drops what the answers queued, as a new document of the web view would, so that the queue does not grow from
// run to run: two documents in turn, since an entry may belong to either.
void collect_queued(World& world) {
    (void)world.view->take_scripts();
    for (const char* document : {"the fuzzer's first", "the fuzzer's second"})
        commands::ChannelDataQueue::instance().document_seen(commands::DataOwner{"main", document});
}

std::string_view take_line(std::string_view& input) {
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (data[0] & 1) {
        std::string_view url = take_line(input);
        world.bridge.handle_message(webview::Message{std::string(input), std::string(url), "main"});
        collect_queued(world);
        return 0;
    }

    webview::Request request;
    request.method = std::string(take_line(input));
    request.url = std::string(take_line(input));
    request.webview_label = data[0] & 2 ? "gone" : "main";
    for (std::string_view line = take_line(input); !line.empty(); line = take_line(input)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) break;
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    request.body.assign(input.begin(), input.end());
    world.bridge.handle_request(std::move(request), webview::Responder([](webview::Response) {}));
    collect_queued(world);
    return 0;
}

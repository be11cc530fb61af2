/*
 * Answers the page's fetch of a queued channel payload, in the form it was queued, JSON or raw
 * bytes.
 */
#include "commands/bridge/channel_fetch_group.h"

#include "commands/bridge/channel.h"
#include "commands/bridge/numbers.h"

namespace vexu::commands {

bool ChannelFetchGroup::handle(Invocation invocation, Answer answer) {
    // Returning false makes the dispatcher answer that the command was not found.
    if (invocation.command != "fetch") return false;
    auto header = webview::find_header(invocation.headers, "Host-Channel-Id");
    auto id = header ? parse_u32(*header) : std::nullopt;
    if (!id) {
        answer.fail("missing channel id header");
        return true;
    }
    // Taking removes the entry, so a second fetch of the same id fails.
    auto payload = ChannelDataQueue::instance().take(*id, data_owner(invocation.webview_label, invocation.headers));
    if (!payload) {
        answer.fail("data not found");
        return true;
    }
    if (auto* json = std::get_if<Json>(&*payload)) {
        answer.ok(std::move(*json));
    } else {
        answer.ok_bytes(std::get<Bytes>(std::move(*payload)));
    }
    return true;
}

}  // namespace vexu::commands

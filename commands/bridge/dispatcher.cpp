#include "commands/bridge/dispatcher.h"

#include <cstdio>

#include "commands/acl/access_check.h"
#include "commands/bridge/channel.h"
#include "commands/bridge/start_script.h"
#include "commands/bridge/url.h"

namespace vexu::commands {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Compares in time that depends only on the host's key, so that a page cannot learn the key a byte at a time.
bool same_key(std::string_view given, std::string_view expected) {
    unsigned difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

void write_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

Dispatcher::Dispatcher(DispatcherOptions options) : options_(std::move(options)) {
    if (!options_.report) options_.report = write_to_stderr;
}

bool Dispatcher::accepts_key(std::string_view given) const {
    if (same_key(given, options_.invoke_key)) return true;
    options_.report("bridge: a command arrived with an invoke key that does not match this run's key; dropped");
    return false;
}

acl::OriginKind Dispatcher::origin_kind(std::string_view origin) const {
    auto url = parse_url(origin);
    if (!url) return acl::OriginKind::remote;
    for (const auto& local : options_.local_origins) {
        auto served = parse_url(local);
        if (served && served->scheme == url->scheme && served->host == url->host) return acl::OriginKind::local;
    }
    return acl::OriginKind::remote;
}

void Dispatcher::dispatch(InvokeRequest request, const Sender& sender, Answer answer) const {
    if (!accepts_key(request.invoke_key)) return;

    acl::Caller caller{sender.window_label, sender.webview_label, origin_kind(request.origin), request.origin};
    std::string_view name = request.command;
    bool is_plugin = name.substr(0, kPluginPrefix.size()) == kPluginPrefix;
    auto entries = acl::check_access(*options_.access_table, name, caller);

    // The channel data fetch carries no grant of its own: every local document that received a channel must
    // be able to collect its large messages. A remote document is never given channel data.
    bool is_channel_fetch = name == kFetchChannelDataCommand && caller.origin_kind == acl::OriginKind::local;
    // A command of a document of the host's own means its web view shows that document now: what was queued for
    // the web view's earlier documents will never be fetched.
    if (caller.origin_kind == acl::OriginKind::local)
        ChannelDataQueue::instance().document_seen(data_owner(sender.webview_label, request.headers));
    if (is_plugin && !entries && !is_channel_fetch) {
        answer.fail("Command " + request.command + " not allowed by ACL");
        return;
    }

    std::string group_name, command_name;
    if (is_plugin) {
        std::string_view rest = name.substr(kPluginPrefix.size());
        auto bar = rest.find('|');
        group_name = rest.substr(0, bar);
        if (bar != std::string_view::npos) command_name = rest.substr(bar + 1);
    } else {
        command_name = request.command;
    }

    CommandGroup* group = is_plugin ? options_.find_group(group_name) : nullptr;
    if (group == nullptr) {
        answer.fail("Command " + command_name + " not found");
        return;
    }

    Invocation invocation;
    invocation.full_name = std::move(request.command);
    invocation.command = command_name;
    invocation.body = std::move(request.body);
    invocation.headers = std::move(request.headers);
    invocation.window_label = sender.window_label;
    invocation.webview_label = sender.webview_label;
    if (entries) invocation.scope = acl::resolve_scope(*options_.access_table, group_name, *entries);
    invocation.webview = sender.webview;
    if (!group->handle(std::move(invocation), answer)) answer.fail("Command " + command_name + " not found");
}

}  // namespace vexu::commands

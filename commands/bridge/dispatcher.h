#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/acl/access_table.h"
#include "commands/bridge/request.h"
#include "commands/command_group.h"

namespace vexu::commands {

struct DispatcherOptions {
    std::string invoke_key;
    const acl::AccessTable* access_table = nullptr;
    // Origins the host serves itself ("page://localhost", "ipc://localhost"): requests from them are local.
    std::vector<std::string> local_origins;
    // The group of a name, or null. The host's built-in groups come before the registered ones.
    std::function<CommandGroup*(std::string_view name)> find_group;
    // Takes one line for the standard error stream; the default writes it there.
    std::function<void(std::string_view line)> report;
};

// Who sent a command.
struct Sender {
    std::string window_label;
    std::string webview_label;
    std::weak_ptr<webview::WebView> webview;
};

// Decides what becomes of a checked command: dropped for a wrong invoke key, refused by the access check, or
// handed to its group, which answers it.
class Dispatcher {
public:
    explicit Dispatcher(DispatcherOptions options);

    // True when `given` is this run's invoke key. Otherwise reports the mismatch, naming neither key.
    bool accepts_key(std::string_view given) const;

    acl::OriginKind origin_kind(std::string_view origin) const;

    // Answers through `answer` exactly once, or never when the invoke key is wrong.
    void dispatch(InvokeRequest request, const Sender& sender, Answer answer) const;

private:
    DispatcherOptions options_;
};

}  // namespace vexu::commands

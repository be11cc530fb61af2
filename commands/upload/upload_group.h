#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_group.h"
#include "commands/trust/root_store.h"
#include "commands/upload/held_files.h"
#include "commands/upload/transfer_statistics.h"

namespace vexu::commands {

struct UploadGroupOptions {
    // PEM text of the certification authorities that servers must chain to; nothing for the list compiled into
    // the program, which is opened on the worker pool rather than while the window starts.
    std::optional<std::string> tls_roots_pem;
    upload::Clock clock = upload::steady_clock();
};

// The "upload" group: `download` fetches a URL into a file on the worker pool and reports every written piece on
// the page's channel.
class UploadGroup final : public CommandGroup {
public:
    explicit UploadGroup(UploadGroupOptions options = {});

    std::string_view name() const override { return "upload"; }
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;

private:
    void download(const Invocation& invocation, Answer answer);

    // Shared with running downloads, which may outlive the group when the program ends.
    std::shared_ptr<const UploadGroupOptions> options_;
    // Parsed on the worker pool from the start, while the window and page are still starting.
    std::shared_future<std::shared_ptr<const trust::RootStore>> tls_roots_;
    std::shared_ptr<upload::HeldFiles> held_files_ = std::make_shared<upload::HeldFiles>();
    WorkerPool* workers_ = nullptr;
};

}  // namespace vexu::commands

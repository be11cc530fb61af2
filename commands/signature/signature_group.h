#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_group.h"
#include "commands/signature/verified_files.h"
#include "platform/code_signature.h"

namespace vexu::commands {

// What a downloaded program's signature must show.
struct SignatureGroupOptions {
    std::string publisher;
    std::string_view extra_anchors_pem;
    // Where each file that passes is recorded; shared with whatever starts programs.
    std::shared_ptr<VerifiedFiles> verified_files = std::make_shared<VerifiedFiles>();
};

// The build's own settings: the publisher it was configured with and its extra trust anchors.
SignatureGroupOptions built_in_signature_options();

// The "signature" group. Its command `verify` (argument `path`) answers null when the file is a Windows program
// validly signed by the expected publisher, and otherwise fails with the reason; a file that passes is recorded
// in the options' verified files with the identity it had when it was read. The check reads the whole file,
// so it runs on the worker pool.
class SignatureGroup final : public CommandGroup {
public:
    explicit SignatureGroup(SignatureGroupOptions options = built_in_signature_options());

    std::string_view name() const override { return "signature"; }
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;

private:
    SignatureGroupOptions options_;
    // Read on the worker pool from the start, while the window and page are still starting.
    std::shared_future<std::shared_ptr<const platform::TrustedRoots>> roots_;
    WorkerPool* workers_ = nullptr;
};

}  // namespace vexu::commands

#include "commands/signature/signature_group.h"

#include <filesystem>

#include "commands/bridge/arguments.h"
#include "platform/code_signature.h"

namespace vexu::commands {

SignatureGroup::SignatureGroup(SignatureGroupOptions options) : options_(std::move(options)) {}

Result<void> SignatureGroup::initialise(HostServices& services) {
    workers_ = &services.workers();
    return {};
}

bool SignatureGroup::handle(Invocation invocation, Answer answer) {
    if (invocation.command != "verify") return false;
    auto path = Arguments(invocation).required<std::string>("path");
    if (!path) {
        answer.fail(path.error());
        return true;
    }
    // The task keeps its own copy of the settings, so it does not depend on the group's lifetime.
    workers_->spawn([options = options_, file = std::filesystem::path(std::move(path).value()),
                     answer = std::move(answer)] {
        auto verified = platform::verify_code_signature(
            file, platform::CodeSignatureExpectation{options.publisher, options.extra_anchors_pem});
        if (verified)
            answer.ok();
        else
            answer.fail(verified.error());
    });
    return true;
}

}  // namespace vexu::commands

/*
 * Checks a file's code signature for the `verify` command and records each success. `initialise`
 * starts one read of the trusted roots on a worker, and the verify tasks share its future, so it
 * must run before `handle`. A bad path is answered at once, the check itself from a worker.
 */
#include "commands/signature/signature_group.h"

#include <filesystem>

#include "commands/bridge/arguments.h"
#include "commands/text_checks.h"
#include "base/utf8_path.h"
#include "platform/code_signature.h"

namespace vexu::commands {

SignatureGroup::SignatureGroup(SignatureGroupOptions options) : options_(std::move(options)) {}

Result<void> SignatureGroup::initialise(HostServices& services) {
    workers_ = &services.workers();
    // Shared with the task, because the promise must outlive this method.
    auto read = std::make_shared<std::promise<std::shared_ptr<const platform::TrustedRoots>>>();
    roots_ = read->get_future().share();
    workers_->spawn(
        [read, anchors = options_.extra_anchors_pem] { read->set_value(platform::read_trusted_roots(anchors)); });
    return {};
}

bool SignatureGroup::handle(Invocation invocation, Answer answer) {
    if (invocation.command != "verify") return false;
    auto path = Arguments(invocation).required<std::string>("path");
    Result<void> checked = path ? refuse_nul(*path, argument_named("path")) : Result<void>(path.error());
    if (!checked) {
        answer.fail(checked.error());
        return true;
    }
    // The task keeps its own copy of the settings, so it does not depend on the group's lifetime.
    workers_->spawn([publisher = options_.publisher, roots = roots_, verified_files = options_.verified_files,
                     file = std::move(path).value(), answer = std::move(answer)] {
        // `roots.get()` blocks this worker until the roots are read; later calls return at once.
        auto verified = platform::verify_code_signature(utf8_path(file),
                                                        platform::CodeSignatureExpectation{publisher, roots.get()});
        if (!verified) return answer.fail(verified.error());
        // Recorded before the answer, so a page that reacts to it finds the file already recorded.
        verified_files->record(file, *verified);
        answer.ok();
    });
    return true;
}

}  // namespace vexu::commands

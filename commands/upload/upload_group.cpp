/*
 * Answers the page's download command by checking its arguments on the calling thread and doing
 * the transfer on a worker. The certificate list is parsed by an earlier worker task, and
 * downloads wait for it through a shared future. The tasks capture shared state rather than the
 * group itself. initialise() has to run before handle(), since it sets both the pool and the
 * future.
 */
#include "commands/upload/upload_group.h"

#include <optional>

#include "commands/bridge/arguments.h"
#include "commands/text_checks.h"
#include "commands/trust/trust_anchors.h"
#include "commands/upload/download.h"
#include "base/utf8_path.h"

namespace vexu::commands {

UploadGroup::UploadGroup(UploadGroupOptions options)
    : options_(std::make_shared<const UploadGroupOptions>(std::move(options))) {}

Result<void> UploadGroup::initialise(HostServices& services) {
    workers_ = &services.workers();
    // The promise sits behind a shared pointer because a std::function must be copyable and a
    // promise can only be moved.
    auto parsed = std::make_shared<std::promise<std::shared_ptr<const trust::RootStore>>>();
    tls_roots_ = parsed->get_future().share();
    workers_->spawn([parsed, options = options_] {
        std::string pem = options->tls_roots_pem ? *options->tls_roots_pem : std::string(trust::tls_roots_pem());
        parsed->set_value(std::make_shared<const trust::RootStore>(std::move(pem)));
    });
    return {};
}

// False means the command is not one of this group's, and the answer is then left unused.
bool UploadGroup::handle(Invocation invocation, Answer answer) {
    if (invocation.command != "download") return false;
    download(invocation, std::move(answer));
    return true;
}

void UploadGroup::download(const Invocation& invocation, Answer answer) {
    Arguments arguments(invocation);
    auto url = arguments.required<std::string>("url");
    if (!url) return answer.fail(url.error());
    auto file_path = arguments.required<std::string>("filePath");
    if (!file_path) return answer.fail(file_path.error());
    // Checked before the path is built, so a bad path is answered without a worker being started.
    if (auto checked = refuse_nul(*file_path, argument_named("filePath")); !checked)
        return answer.fail(checked.error());
    auto headers = arguments.required<std::map<std::string, std::string>>("headers");
    if (!headers) return answer.fail(headers.error());
    auto body = arguments.optional<std::string>("body");
    if (!body) return answer.fail(body.error());
    auto channel = arguments.channel("onProgress");
    if (!channel) return answer.fail(channel.error());

    upload::DownloadRequest request{std::move(*url), utf8_path(*file_path), std::move(*headers), std::move(*body)};
    // The channel is wrapped in an optional so that the task can end it before its own captures
    // are destroyed.
    workers_->spawn([options = options_, roots = tls_roots_, held = held_files_, request = std::move(request),
                     channel = std::optional<Channel>(std::move(*channel)), answer = std::move(answer)]() mutable {
        // This process's own earlier download of the path would otherwise count as another installer's.
        held->release(request.file_path);
        // roots.get() blocks this worker until the parsing task has set its value. That task was
        // queued first, so it does not wait behind the download.
        auto done = upload::download(
            request, upload::DownloadOptions{roots.get(), options->clock},
            [&channel](const upload::Progress& progress) { channel->send(upload::progress_json(progress)); });
        // The page gets the channel's end record before the answer.
        channel.reset();
        if (!done) return answer.fail(done.error());
        // Reached only on success, so a failed download leaves nothing held for its path.
        held->keep(request.file_path, std::move(done).value());
        answer.ok();
    });
}

}  // namespace vexu::commands

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_group.h"
#include "commands/trust/root_store.h"
#include "commands/upload/transfer_statistics.h"
#include "platform/exclusive_file.h"
#include "base/result.h"

namespace vexu::commands::upload {

// What the page asks to download.
struct DownloadRequest {
    std::string url;
    std::filesystem::path file_path;
    std::map<std::string, std::string> headers;
    // With a body the request is a POST.
    std::optional<std::string> body;
};

// One message per written piece of the body.
struct Progress {
    std::uint64_t progress = 0;        // bytes in the piece just written
    std::uint64_t progress_total = 0;  // bytes written so far, this piece included
    std::uint64_t total = 0;           // the declared body length, 0 when none was declared
    std::uint64_t transfer_speed = 0;  // the statistics' speed figure

    friend bool operator==(const Progress&, const Progress&) = default;
};

// The message as the page receives it, its members in this order:
// {"progress":…,"progressTotal":…,"total":…,"transferSpeed":…}.
Json progress_json(const Progress& progress);

using ProgressSink = std::function<void(const Progress&)>;

struct DownloadOptions {
    // The certification authorities that servers must chain to.
    std::shared_ptr<const trust::RootStore> tls_roots;
    Clock clock = steady_clock();
};

// The downloaded file, held against other writers for as long as the object lives.
using HeldFile = std::unique_ptr<platform::ExclusiveFile>;

// Fetches the URL and streams a successful response's body into the file, reporting each written piece. Blocks
// until the transfer ends. Failures are the texts the page sees. The file is created only for a response with a
// status of 200 to 299, and is refused when someone else could have planted or could change it (see
// platform::open_exclusive_file); once created it is never removed, so after a failure mid-body it holds what
// arrived. Of an error answer's body at most 64 KiB completes the failure's text.
Result<HeldFile> download(const DownloadRequest& request, const DownloadOptions& options, const ProgressSink& sink);

}  // namespace vexu::commands::upload

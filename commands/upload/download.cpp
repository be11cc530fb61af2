#include "commands/upload/download.h"

#include <algorithm>
#include <memory>

#include "commands/upload/http_client.h"
#include "commands/upload/response_text.h"
#include "commands/upload/write_buffer.h"

namespace vexu::commands::upload {

Json progress_json(const Progress& progress) {
    Json message = Json::object();
    message["progress"] = progress.progress;
    message["progressTotal"] = progress.progress_total;
    message["total"] = progress.total;
    message["transferSpeed"] = progress.transfer_speed;
    return message;
}

namespace {

// An error answer's body only completes the failure's text, so a server cannot make the host hold more than a
// page's worth of it; the transfer ends once this much has arrived.
constexpr std::size_t kMaxErrorText = 64 * 1024;

class FileSink final : public ByteSink {
public:
    explicit FileSink(platform::ExclusiveFile& file) : file_(file) {}
    Result<void> write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }

private:
    platform::ExclusiveFile& file_;
};

// Takes the final response: a successful body goes to the file, any other is kept as the failure's text.
class FileReceiver final : public ResponseReceiver {
public:
    FileReceiver(const DownloadRequest& request, const DownloadOptions& options, const ProgressSink& sink)
        : request_(request), options_(options), sink_(sink) {}

    Result<void> head(const ResponseHead& head) override {
        status_ = head.status;
        content_type_ = head.content_type;
        if (refused()) return {};
        total_ = head.content_length.value_or(0);
        auto file = VEXU_TRY(platform::open_exclusive_file(request_.file_path));
        file_ = std::move(file);
        sink_to_file_ = std::make_unique<FileSink>(*file_);
        buffer_ = std::make_unique<WriteBuffer>(*sink_to_file_);
        statistics_ = std::make_unique<TransferStatistics>(options_.clock);
        return {};
    }

    Result<void> piece(std::span<const std::uint8_t> bytes) override {
        if (refused()) {
            const std::size_t kept = std::min(bytes.size(), kMaxErrorText - error_text_.size());
            error_text_.append(reinterpret_cast<const char*>(bytes.data()), kept);
            if (error_text_.size() < kMaxErrorText) return {};
            error_text_full_ = true;
            return make_error("the error answer's body is longer than its text may be");
        }
        VEXU_TRY(buffer_->write(bytes));
        std::uint64_t speed = statistics_->record(bytes.size());
        sink_(Progress{bytes.size(), statistics_->total_written(), total_, speed});
        return {};
    }

    // A final response arrived, with a status outside 200 to 299.
    bool refused() const { return status_ != 0 && !succeeded(); }
    bool file_created() const { return file_ != nullptr; }

    // The body is part of the text when it arrived whole, or as much of it as the text may hold.
    Error status_failure(bool body_complete) const {
        const bool use_body = body_complete || error_text_full_;
        std::string text = use_body ? decode_response_text(error_text_, content_type_) : std::string();
        return make_error("request failed with status code " + std::to_string(status_) + ": " + text);
    }

    // The file stays held, so that nobody else writes it until the program it holds has been started.
    Result<HeldFile> finish() {
        VEXU_TRY(buffer_->flush());
        VEXU_TRY(file_->finish());
        return std::move(file_);
    }

    // After a failure mid-body the file keeps every byte that arrived; the failure's own text is what counts.
    void keep_what_arrived() { (void)buffer_->flush(); }

private:
    bool succeeded() const { return status_ >= 200 && status_ <= 299; }

    const DownloadRequest& request_;
    const DownloadOptions& options_;
    const ProgressSink& sink_;
    long status_ = 0;
    std::string content_type_;
    std::string error_text_;
    bool error_text_full_ = false;
    std::uint64_t total_ = 0;
    HeldFile file_;
    std::unique_ptr<FileSink> sink_to_file_;
    std::unique_ptr<WriteBuffer> buffer_;
    std::unique_ptr<TransferStatistics> statistics_;
};

}  // namespace

Result<HeldFile> download(const DownloadRequest& request, const DownloadOptions& options, const ProgressSink& sink) {
    HttpClient client(ClientOptions{options.tls_roots});
    FileReceiver receiver(request, options, sink);
    auto sent = client.send(HttpRequest{request.url, request.headers, request.body}, receiver);
    if (receiver.refused()) return receiver.status_failure(sent.ok());
    if (!sent) {
        if (receiver.file_created()) receiver.keep_what_arrived();
        return sent.take_error();
    }
    return receiver.finish();
}

}  // namespace vexu::commands::upload

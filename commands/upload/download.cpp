#include "commands/upload/download.h"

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
        auto file = OutputFile::create(request_.file_path);
        if (!file) return file.take_error();
        file_ = std::move(file).value();
        buffer_ = std::make_unique<WriteBuffer>(*file_);
        statistics_ = std::make_unique<TransferStatistics>(options_.clock);
        return {};
    }

    Result<void> piece(std::span<const std::uint8_t> bytes) override {
        if (refused()) {
            error_text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {};
        }
        VEXU_TRY(buffer_->write(bytes));
        std::uint64_t speed = statistics_->record(bytes.size());
        sink_(Progress{bytes.size(), statistics_->total_written(), total_, speed});
        return {};
    }

    // A final response arrived, with a status outside 200 to 299.
    bool refused() const { return status_ != 0 && !succeeded(); }
    bool file_created() const { return file_ != nullptr; }

    Error status_failure(bool body_complete) const {
        std::string text = body_complete ? decode_response_text(error_text_, content_type_) : std::string();
        return make_error("request failed with status code " + std::to_string(status_) + ": " + text);
    }

    Result<void> finish() {
        VEXU_TRY(buffer_->flush());
        return file_->close();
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
    std::uint64_t total_ = 0;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<WriteBuffer> buffer_;
    std::unique_ptr<TransferStatistics> statistics_;
};

}  // namespace

Result<void> download(const DownloadRequest& request, const DownloadOptions& options, const ProgressSink& sink) {
    HttpClient client(ClientOptions{options.tls_roots});
    FileReceiver receiver(request, options, sink);
    auto sent = client.send(HttpRequest{request.url, request.headers, request.body}, receiver);
    if (receiver.refused()) return receiver.status_failure(sent.ok());
    if (!sent) {
        if (receiver.file_created()) receiver.keep_what_arrived();
        return sent;
    }
    return receiver.finish();
}

}  // namespace vexu::commands::upload

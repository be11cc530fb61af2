#include "commands/upload/write_buffer.h"

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace vexu::commands::upload {

Result<std::unique_ptr<OutputFile>> OutputFile::create(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return make_error(platform::last_os_error_text());
    // The write buffer decides how the file is written, so the stream must not buffer again.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::unique_ptr<OutputFile>(new OutputFile(file));
}

Result<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        return make_error(platform::os_error_text(errno != 0 ? errno : EIO));
    return {};
}

Result<void> OutputFile::close() {
    errno = 0;
    int closed = std::fclose(file_.release());
    if (closed != 0) return make_error(platform::os_error_text(errno != 0 ? errno : EIO));
    return {};
}

Result<void> WriteBuffer::write(std::span<const std::uint8_t> piece) {
    if (piece.empty()) return {};
    if (piece.size() > kCapacity - used_) VEXU_TRY(flush());
    if (piece.size() >= kCapacity) return sink_.write(piece);
    std::memcpy(bytes_.data() + used_, piece.data(), piece.size());
    used_ += piece.size();
    return {};
}

Result<void> WriteBuffer::flush() {
    if (used_ == 0) return {};
    std::size_t used = used_;
    used_ = 0;
    return sink_.write(std::span(bytes_.data(), used));
}

}  // namespace vexu::commands::upload

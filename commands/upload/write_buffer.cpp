/*
 * Collects small writes in a fixed array and passes them to the sink in their original order.
 */
#include "commands/upload/write_buffer.h"

#include <cstring>

namespace vexu::commands::upload {

Result<void> WriteBuffer::write(std::span<const std::uint8_t> piece) {
    if (piece.empty()) return {};
    // With 8000 bytes held, a piece of 200 exceeds the 192 left. Flushing first also keeps a large
    // direct write behind the older bytes.
    if (piece.size() > kCapacity - used_) VEXU_TRY(flush());
    if (piece.size() >= kCapacity) return sink_.write(piece);
    std::memcpy(bytes_.data() + used_, piece.data(), piece.size());
    used_ += piece.size();
    return {};
}

Result<void> WriteBuffer::flush() {
    if (used_ == 0) return {};
    std::size_t used = used_;
    // Emptied before the write, so a failed write is not repeated by the next flush.
    used_ = 0;
    return sink_.write(std::span(bytes_.data(), used));
}

}  // namespace vexu::commands::upload

/*
 * Maps each lexically normalised path to its download's hold, under one mutex.
 */
#include "commands/upload/held_files.h"

namespace vexu::commands::upload {

void HeldFiles::release(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Erasing destroys the hold; an unknown path changes nothing.
    files_.erase(path.lexically_normal());
}

void HeldFiles::keep(const std::filesystem::path& path, HeldFile file) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(path.lexically_normal(), std::move(file));
}

}  // namespace vexu::commands::upload

#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/descriptor.h"
#include "platform/os_error.h"

namespace vexu::platform {
namespace {

class LinuxExclusiveFile final : public ExclusiveFile {
public:
    explicit LinuxExclusiveFile(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t count = ::write(descriptor_.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return make_error(last_os_error_text());
            bytes = bytes.subspan(std::size_t(count));
        }
        return {};
    }

    // Closing a second descriptor of the same open file reports what a close of the file would, while the lock,
    // which belongs to the open file, stays with the one kept.
    Result<void> finish() override {
        const int copy = ::fcntl(descriptor_.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return make_error(last_os_error_text());
        if (::close(copy) != 0 && errno != EINTR) return make_error(last_os_error_text());
        return {};
    }

private:
    Descriptor descriptor_;
};

Error refusal(const std::filesystem::path& path, const std::string& reason) {
    return make_error("refusing to write `" + path.string() + "`: " + reason);
}

// The folder the file is made in, opened so that the file is then opened in the very folder that was checked.
// In a folder that others may write without the sticky bit, another user can rename a file of their own over
// ours between the download and the start of what it holds, whatever the file's own rights say.
Result<Descriptor> open_folder_of(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor) return make_error(last_os_error_text());
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return make_error(last_os_error_text());
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        return refusal(path, "other users may write to its folder `" + folder.string() +
                                 "`, which has no sticky bit, and replace files in it");
    return descriptor;
}

}  // namespace

Result<std::unique_ptr<ExclusiveFile>> open_exclusive_file(const std::filesystem::path& path) {
    Descriptor folder = VEXU_TRY(open_folder_of(path));
    const std::string name = path.filename().string();
    // Not truncated on opening: the checks and the lock come first. O_NOFOLLOW refuses a planted link, and
    // O_NONBLOCK makes a planted named pipe fail or open at once instead of waiting for a reader.
    Descriptor descriptor(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR));
    if (!descriptor) {
        const int error = errno;
        struct stat status {};
        const bool exists = ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (error == ELOOP && exists && S_ISLNK(status.st_mode)) return refusal(path, "it is a symbolic link");
        // A named pipe without a reader, or a socket.
        if (error == ENXIO && exists && !S_ISREG(status.st_mode)) return refusal(path, "it is not a regular file");
        // A system that protects files in shared folders refuses to open another user's file at all.
        if (error == EACCES && exists && status.st_uid != ::geteuid())
            return refusal(path, "it belongs to another user");
        return make_error(os_error_text(error));
    }

    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return make_error(last_os_error_text());
    if (!S_ISREG(status.st_mode)) return refusal(path, "it is not a regular file");
    if (status.st_uid != ::geteuid()) return refusal(path, "it belongs to another user");
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return refusal(path, "other users may write to it");
    if (status.st_nlink != 1) return refusal(path, "it has other names (hard links)");

    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return refusal(path, "another installer is using it");
        return make_error(last_os_error_text());
    }
    if (::ftruncate(descriptor.get(), 0) != 0) return make_error(last_os_error_text());
    return std::unique_ptr<ExclusiveFile>(new LinuxExclusiveFile(std::move(descriptor)));
}

}  // namespace vexu::platform

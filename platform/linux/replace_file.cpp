#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/utf8_path.h"
#include "platform/os_error.h"
#include "platform/random.h"

namespace vexu::platform {
namespace {

// A name no other writer picks: the target's own name, hidden, with random letters.
std::filesystem::path temporary_name_beside(const std::filesystem::path& path) {
    std::array<std::byte, 6> bytes{};
    if (!fill_random(bytes)) bytes.fill(std::byte{0});
    std::string suffix;
    for (std::byte b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(b));
        suffix += hex;
    }
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix);
}

Error os_failure() { return make_error(last_os_error_text()); }

bool write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes, flushes and closes the temporary file; closes it on every path.
Result<void> fill_temporary(int fd, std::span<const std::uint8_t> data, std::filesystem::perms permissions) {
    // The permissions are set explicitly so that the process's file-creation mask does not narrow them.
    bool ok = ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 && write_all(fd, data) && ::fsync(fd) == 0;
    Error error = ok ? Error{} : os_failure();
    if (::close(fd) != 0 && ok) return os_failure();
    if (!ok) return error;
    return {};
}

Result<void> write_and_rename(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                              std::filesystem::perms permissions) {
    std::filesystem::path temporary;
    int fd = -1;
    // A clash with another writer's temporary name is all but impossible; a few tries settle it.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        temporary = temporary_name_beside(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return os_failure();
    }
    if (fd < 0) return os_failure();

    if (auto filled = fill_temporary(fd, data, permissions); !filled) {
        ::unlink(temporary.c_str());
        return filled;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        Error error = os_failure();
        ::unlink(temporary.c_str());
        return error;
    }
    // The new name reaches the disk with its folder; should that fail, the rename has still happened and a crash
    // would at worst bring back the old file, which the promise above allows.
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                          std::filesystem::perms permissions) {
    return failing_as("cannot replace `" + utf8_text(path) + "`", write_and_rename(path, data, permissions));
}

}  // namespace vexu::platform

/*
 * Makes a folder refuse writes for an object's lifetime, in one of two ways chosen by the
 * effective user id: clearing the write bits, or setting the immutable inode flag for root. The
 * constructor records which way it used and whether that succeeded, and the destructor undoes the
 * change from that record.
 */
#include "tests/support/unwritable_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexu::testing {
namespace {

// Sets or clears the immutable flag; gives errno on failure, 0 on success.
int set_immutable(const std::filesystem::path& folder, bool on) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        // Saved at once, because the close below may overwrite errno.
        error = errno;
    } else {
        // FS_IOC_SETFLAGS replaces the whole set of flags, so the other bits read above are passed
        // back unchanged.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    close(fd);
    return error;
}

}  // namespace

UnwritableFolder::UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (geteuid() != 0) {
        std::error_code error;
        std::filesystem::permissions(folder_,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove, error);
        method_ = Method::Permissions;
        applied_ = !error;
        if (error) reason_ = "cannot change the folder's permissions: " + error.message();
    } else {
        method_ = Method::Immutable;
        int error = set_immutable(folder_, true);
        applied_ = error == 0;
        if (error != 0)
            reason_ = std::string("root ignores permissions, and the folder cannot be made immutable here: ") +
                      std::strerror(error);
    }
    // A check that the folder really refuses a new file, so that a test never passes for the wrong reason.
    active_ = applied_ && access(folder_.c_str(), W_OK) != 0;
    // applied_ stays true here, so the destructor still undoes the change although active() is
    // false.
    if (applied_ && !active_) reason_ = "the folder still accepts writes";
}

UnwritableFolder::~UnwritableFolder() {
    if (!applied_) return;
    if (method_ == Method::Immutable) {
        set_immutable(folder_, false);
    } else {
        // Takes the error code overload, since an exception leaving a destructor would end the
        // program.
        std::error_code error;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     error);
    }
}

}  // namespace vexu::testing

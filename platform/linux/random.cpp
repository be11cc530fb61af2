/*
 * Fills a buffer with random bytes from the kernel, by getrandom first and from /dev/urandom if
 * that fails.
 */
#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace vexu::platform {
namespace {

bool fill_from_getrandom(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The call may deliver less than asked: with 1000 bytes wanted and 256 delivered, the next
        // round asks for 744.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool fill_from_urandom(std::span<std::byte> out) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < out.size()) {
        ssize_t n = read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes count as failure too, or the loop might never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return ok;
}

}  // namespace

// The fallback fills the whole buffer again from its first byte.
bool fill_random(std::span<std::byte> out) { return fill_from_getrandom(out) || fill_from_urandom(out); }

}  // namespace vexu::platform

#include "platform/authenticode/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/authenticode/authenticode.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/stat_identity.h"
#include "platform/os_error.h"

namespace vexu::platform::signature {
namespace {

// Linux has no share modes, so a writer is not kept out; the identity before and after the check shows a write.
class DescriptorFile final : public ProgramFile {
public:
    DescriptorFile(Descriptor descriptor, std::uint64_t size) : descriptor_(std::move(descriptor)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            const ssize_t count = ::pread(descriptor_.get(), out.data(), out.size(), off_t(offset));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return make_error(last_os_error_text());
            // The file shrank while it was being read: what was measured is no longer there.
            if (count == 0) return make_error("the file changed while it was being read");
            out = out.subspan(std::size_t(count));
            offset += std::uint64_t(count);
        }
        return {};
    }

    Result<FileIdentity> identity() override {
        struct stat status {};
        if (::fstat(descriptor_.get(), &status) != 0) return make_error(last_os_error_text());
        return identity_of(status);
    }

    Checked<void> check_signature(const CodeSignatureExpectation& expectation) override {
        return check_authenticode(*this, expectation);
    }

private:
    Descriptor descriptor_;
    std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<ProgramFile>> ProgramFile::open(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come. A link is not
    // followed: what is checked must be what the name itself holds.
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!descriptor) return make_error(last_os_error_text());
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return make_error(last_os_error_text());
    if (!S_ISREG(status.st_mode)) return make_error("not a regular file");
    return std::unique_ptr<ProgramFile>(std::make_unique<DescriptorFile>(std::move(descriptor), status.st_size));
}

}  // namespace vexu::platform::signature

/*
 * Checks a file's Authenticode signature against an expectation and gives back the identity of the
 * file it checked. The path is opened once, and the status and the contents are then taken through
 * that one descriptor, so a file renamed over the path midway cannot mix two files in one answer.
 * FileSource feeds the bytes to the checker, whose rejection comes back as data and becomes text
 * here. The result counts only if the status taken before the check agrees with the one taken
 * after it.
 */
#include "platform/code_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/authenticode.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/stat_identity.h"
#include "platform/os_error.h"

namespace vexu::platform {
namespace {

// Borrows the descriptor and does not close it, so the Descriptor it came from must outlive it.
// The size is the one given at construction, so the checker's bounds stay put even if the file
// grows meanwhile.
class FileSource final : public signature::ByteSource {
public:
    FileSource(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    std::uint64_t size() const override { return size_; }

    // Fills the whole of `out` or fails. One pread may give less than asked, so the loop moves on
    // by what came: of 100 bytes at offset 0, a read of 60 leaves 40 to fetch at offset 60.
    Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            const ssize_t count = ::pread(descriptor_, out.data(), out.size(), off_t(offset));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return make_error(last_os_error_text());
            // The file shrank while it was being read: what was measured is no longer there.
            if (count == 0) return make_error("the file changed while it was being read");
            out = out.subspan(std::size_t(count));
            offset += std::uint64_t(count);
        }
        return {};
    }

private:
    int descriptor_;
    std::uint64_t size_;
};

std::string quoted(const std::filesystem::path& path) { return "`" + path.string() + "`"; }

}  // namespace

// `detail` is left out for NotWindowsProgram and NotSigned. WrongPublisher leaves the switch for
// the last return, where `detail` has to read as the signer's name.
std::string signature_rejection_text(const std::filesystem::path& path, const SignatureRejection& rejection) {
    const std::string& detail = rejection.detail;
    switch (rejection.problem) {
        case SignatureProblem::Unreadable: return "failed to read " + quoted(path) + ": " + detail;
        case SignatureProblem::NotWindowsProgram: return quoted(path) + " is not a Windows program";
        case SignatureProblem::Malformed: return quoted(path) + " is a damaged Windows program: " + detail;
        case SignatureProblem::NotSigned: return quoted(path) + " is not signed";
        case SignatureProblem::Mismatch:
            return "the signature of " + quoted(path) + " does not match the file: " + detail;
        case SignatureProblem::Untrusted: return "the signer of " + quoted(path) + " is not trusted: " + detail;
        case SignatureProblem::WrongPublisher: break;
    }
    return quoted(path) + " is signed by " + detail;
}

Result<FileIdentity> verify_code_signature(const std::filesystem::path& path,
                                           const CodeSignatureExpectation& expectation) {
    auto unreadable = [&path](std::string reason) {
        return make_error(signature_rejection_text(path, {SignatureProblem::Unreadable, std::move(reason)}));
    };
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come. A link is not
    // followed: what is checked must be what the name itself holds.
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!descriptor) return unreadable(last_os_error_text());
    struct stat before {};
    if (::fstat(descriptor.get(), &before) != 0) return unreadable(last_os_error_text());
    // O_NONBLOCK lets a named pipe open, so this is where it is turned away, before its size is
    // taken for a length.
    if (!S_ISREG(before.st_mode)) return unreadable("not a regular file");

    FileSource source(descriptor.get(), std::uint64_t(before.st_size));
    if (auto rejection = signature::check_authenticode(source, expectation))
        return make_error(signature_rejection_text(path, *rejection));

    // Any write during the check shows in the file's change time.
    struct stat after {};
    if (::fstat(descriptor.get(), &after) != 0) return unreadable(last_os_error_text());
    if (identity_of(after) != identity_of(before)) return unreadable("the file changed while it was being read");
    // A caller can compare this with a later identify_file to learn whether the path still holds
    // the file that was checked.
    return identity_of(after);
}

}  // namespace vexu::platform

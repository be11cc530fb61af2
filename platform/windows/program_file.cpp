#include "platform/authenticode/program_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/authenticode/pe_image.h"
#include "platform/os_error.h"
#include "platform/windows/handle.h"
#include "platform/windows/signature_trust.h"

namespace vexu::platform::signature {
namespace {

using windows::Handle;

class HandleFile final : public ProgramFile {
public:
    HandleFile(Handle file, std::filesystem::path path, std::uint64_t size)
        : file_(std::move(file)), path_(std::move(path)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    // Reads at an offset of its own each time, so the reads need no file pointer.
    Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            OVERLAPPED at{};
            at.Offset = DWORD(offset);
            at.OffsetHigh = DWORD(offset >> 32);
            const DWORD wanted = DWORD(std::min<std::size_t>(out.size(), 1 << 20));
            DWORD count = 0;
            if (!::ReadFile(file_.get(), out.data(), wanted, &count, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
                return make_error(last_os_error_text());
            // No one can write while the file is open, but the size was measured before the first read.
            if (count == 0) return make_error("the file changed while it was being read");
            out = out.subspan(count);
            offset += count;
        }
        return {};
    }

    // The file's identity as the later start compares it, by its name. While this handle is open the name keeps
    // naming this file: without FILE_SHARE_DELETE no one can rename, delete or replace it.
    Result<FileIdentity> identity() override { return identify_file(path_); }

    // Our own reader goes first, so that a file that is no signed program, or a damaged one, is refused in the same
    // words as elsewhere; the system then judges the signature over this same handle.
    Checked<void> check_signature(const CodeSignatureExpectation& expectation) override {
        const PeSignatureLayout layout = VEXU_TRY(read_pe_signature(*this));
        VEXU_TRY(check_signature_padding(layout.signature));
        return check_signature_trust(file_.get(), path_, expectation);
    }

private:
    Handle file_;
    std::filesystem::path path_;
    std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<ProgramFile>> ProgramFile::open(const std::filesystem::path& path) {
    // Other readers may share the file while it is checked; writers, renames and deletes may not, so what is read
    // stays what the name holds until the check ends. The name's own entry is opened, never what a link or junction
    // points to; folders open too (the backup flag), so that they are refused below for what they are.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr));
    if (!file) return make_error(last_os_error_text());
    // A device or a pipe is not a file on a disk; a folder, a link or any other reparse point is not a regular file.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return make_error("not a regular file");
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return make_error(last_os_error_text());
    if (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return make_error("not a regular file");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return make_error(last_os_error_text());
    return std::unique_ptr<ProgramFile>(
        std::make_unique<HandleFile>(std::move(file), path, std::uint64_t(size.QuadPart)));
}

}  // namespace vexu::platform::signature

#include "platform/exclusive_file.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace vexu::platform {
namespace {

using windows::Handle;

class WindowsExclusiveFile final : public ExclusiveFile {
public:
    explicit WindowsExclusiveFile(Handle file) : file_(std::move(file)) {}

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!::WriteFile(file_.get(), bytes.data(), count, &done, nullptr)) return make_error(last_os_error_text());
            bytes = bytes.subspan(done);
        }
        return {};
    }

    // The system reports a write it could not complete when the file's buffers go to the disk.
    Result<void> finish() override {
        if (!::FlushFileBuffers(file_.get())) return make_error(last_os_error_text());
        return {};
    }

private:
    Handle file_;
};

Error refusal(const std::filesystem::path& path, const std::string& reason) {
    return make_error("refusing to write `" + windows::from_wide(path.wstring()) + "`: " + reason);
}

}  // namespace

// The file's owner and access list are not checked, unlike the Linux back end's owner and mode: the user's
// temporary folder is private to the user, so no other user can have planted the file, and a file created by an
// elevated program belongs to the Administrators group, which an owner check would take for a stranger.
Result<std::unique_ptr<ExclusiveFile>> open_exclusive_file(const std::filesystem::path& path) {
    // Readers may share the file, writers may not: a second installer opening it this way gets a sharing
    // violation. The name's own entry is opened, never what a link or junction points to, and it is not
    // truncated before the checks.
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return refusal(path, "another installer is using it");
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return refusal(path, "it is not a regular file");
        return make_error(os_error_text(static_cast<int>(error)));
    }

    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return refusal(path, "it is not a regular file");
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) return make_error(last_os_error_text());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return refusal(path, "it is a symbolic link");
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refusal(path, "it is not a regular file");
    if (information.nNumberOfLinks != 1) return refusal(path, "it has other names (hard links)");

    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get()))
        return make_error(last_os_error_text());
    return std::unique_ptr<ExclusiveFile>(new WindowsExclusiveFile(std::move(file)));
}

}  // namespace vexu::platform

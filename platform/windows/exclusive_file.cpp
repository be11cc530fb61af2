#include "platform/exclusive_file.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

namespace vexu::platform {
namespace {

using windows::Handle;

// What a write to the file changes: its size and its last write and change times.
struct WrittenState {
    std::int64_t size = 0;
    std::int64_t last_write = 0;
    std::int64_t change = 0;

    friend bool operator==(const WrittenState&, const WrittenState&) = default;
};

Result<WrittenState> state_of(HANDLE file) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return make_error(last_os_error_text());
    return WrittenState{standard.EndOfFile.QuadPart, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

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

    // The system reports a write it could not complete when the file's buffers go to the disk. Then the writer is
    // traded for a hold that only reads: Windows refuses a reader that shares no writing, as the signature check
    // is, and the start of a program, while any handle can write the file. The hold shares reading only, so no one
    // can write, rename or delete the file while it lives. A handle that reads and lets writers share bridges the
    // trade, so that the name stays bound to this file throughout; a writer that gets in between keeps the hold
    // out, or shows in the file's times and size.
    Result<void> finish() override {
        if (!::FlushFileBuffers(file_.get())) return make_error(last_os_error_text());
        const auto written = VEXU_TRY(state_of(file_.get()));
        Handle bridge(::ReOpenFile(file_.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
        if (!bridge) return make_error(last_os_error_text());
        file_.reset();
        Handle hold(::ReOpenFile(bridge.get(), GENERIC_READ, FILE_SHARE_READ, 0));
        if (!hold) {
            if (::GetLastError() == ERROR_SHARING_VIOLATION)
                return make_error("another program opened the file for writing as the download ended");
            return make_error(last_os_error_text());
        }
        if (VEXU_TRY(state_of(hold.get())) != written)
            return make_error("another program wrote to the file as the download ended");
        file_ = std::move(hold);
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

#include "platform/file_identity.h"

#include <windows.h>

#include <string>

#include "base/utf8_path.h"
#include "platform/os_error.h"
#include "platform/windows/handle.h"

namespace vexu::platform {
namespace {

// File times count 100 ns steps from 1601; identities count nanoseconds from 1970, as on other systems.
constexpr std::int64_t kSteps1601To1970 = 116'444'736'000'000'000;

std::int64_t nanoseconds(std::int64_t steps) { return (steps - kSteps1601To1970) * 100; }

std::int64_t nanoseconds(const FILETIME& time) {
    return nanoseconds(std::int64_t((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

std::string identifying(const std::filesystem::path& path) { return "cannot identify `" + utf8_text(path) + "`"; }

}  // namespace

Result<FileIdentity> identify_file(const std::filesystem::path& path) {
    // Attributes only, so that no other program's sharing stands in the way; the name's own entry, never what a
    // link points to; folders too, which need the backup flag to be opened at all.
    windows::Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return last_os_failure_of(identifying(path));
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(file.get(), &information) ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
        return last_os_failure_of(identifying(path));
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
        nanoseconds(information.ftLastWriteTime),
        // The change time moves with every change to the file's attributes as well as its contents.
        nanoseconds(basic.ChangeTime.QuadPart),
    };
}

}  // namespace vexu::platform

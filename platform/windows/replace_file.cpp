#include "platform/replace_file.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "base/utf8_path.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/windows/handle.h"

namespace vexu::platform {
namespace {

using windows::Handle;

// A name no other writer picks: the target's own name with random letters.
std::filesystem::path temporary_name_beside(const std::filesystem::path& path) {
    std::array<std::byte, 6> bytes{};
    if (!fill_random(bytes)) bytes.fill(std::byte{0});
    std::wstring suffix;
    for (std::byte b : bytes) {
        wchar_t hex[3];
        std::swprintf(hex, 3, L"%02x", static_cast<unsigned>(b));
        suffix += hex;
    }
    return path.parent_path() / (L"." + path.filename().wstring() + L".tmp-" + suffix);
}

Error os_failure() { return make_error(last_os_error_text()); }

// Windows files carry no permission bits; their access comes from the folder's access list, which in the
// user's own folders already keeps other users out. What the bits can say is whether the file is read-only.
DWORD attributes_for(std::filesystem::perms permissions) {
    using std::filesystem::perms;
    const bool writable =
        (permissions & (perms::owner_write | perms::group_write | perms::others_write)) != perms::none;
    return FILE_ATTRIBUTE_HIDDEN | (writable ? 0 : FILE_ATTRIBUTE_READONLY);
}

// Writes and flushes the temporary file, so that its bytes are on the disk before it takes the name.
Result<void> fill_temporary(HANDLE file, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        DWORD done = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        if (!::WriteFile(file, data.data(), count, &done, nullptr)) return os_failure();
        data = data.subspan(done);
    }
    if (!::FlushFileBuffers(file)) return os_failure();
    return {};
}

Result<void> show_under_name(const std::filesystem::path& temporary, const std::filesystem::path& path,
                             DWORD attributes) {
    // The temporary file is hidden while it waits; under its real name it is an ordinary file.
    const DWORD shown = attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN};
    if (!::SetFileAttributesW(temporary.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL)) return os_failure();
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return os_failure();
    return {};
}

Result<void> write_and_rename(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                              std::filesystem::perms permissions) {
    const DWORD attributes = attributes_for(permissions);
    std::filesystem::path temporary;
    Handle file;
    // A clash with another writer's temporary name is all but impossible; a few tries settle it.
    for (int attempt = 0; attempt < 4 && !file; ++attempt) {
        temporary = temporary_name_beside(path);
        // The handle opened by the creation may write even when the file is created read-only.
        file = Handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file && ::GetLastError() != ERROR_FILE_EXISTS) return os_failure();
    }
    if (!file) return os_failure();

    auto filled = fill_temporary(file.get(), data);
    file.reset();
    if (filled) filled = show_under_name(temporary, path, attributes);
    if (!filled) {
        ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temporary.c_str());
    }
    return filled;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                          std::filesystem::perms permissions) {
    return failing_as("cannot replace `" + utf8_text(path) + "`", write_and_rename(path, data, permissions));
}

}  // namespace vexu::platform

#include "platform/folders.h"

#include <windows.h>
// After windows.h, which defines the types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/os_error.h"

namespace vexu::platform {
namespace {

Error no_folder(KnownFolder folder, std::string_view reason) {
    return failure_of("no `" + std::string(known_folder_name(folder)) + "` folder", reason);
}

Result<std::filesystem::path> shell_folder(KnownFolder folder, const KNOWNFOLDERID& id) {
    wchar_t* text = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
    // The buffer is the caller's to free even when the call fails.
    const std::filesystem::path path(SUCCEEDED(result) && text != nullptr ? text : L"");
    ::CoTaskMemFree(text);
    if (FAILED(result))
        return no_folder(folder, os_error_text(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                                          : static_cast<int>(result)));
    if (path.empty()) return no_folder(folder, "the system gave no path");
    return path;
}

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and 10 from build 20348) gives processes running as SYSTEM a folder of their own;
// for everyone else it answers as GetTempPathW does.
GetTempPathFunction get_temp_path() {
    static const GetTempPathFunction function = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        auto newer = kernel != nullptr ? reinterpret_cast<GetTempPathFunction>(
                                             reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "GetTempPath2W")))
                                       : nullptr;
        return newer != nullptr ? newer : &::GetTempPathW;
    }();
    return function;
}

}  // namespace

Result<std::filesystem::path> known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData: return shell_folder(folder, FOLDERID_LocalAppData);
        case KnownFolder::RoamingAppData: return shell_folder(folder, FOLDERID_RoamingAppData);
        case KnownFolder::Cache: return shell_folder(folder, FOLDERID_LocalAppData);
        case KnownFolder::Music: return shell_folder(folder, FOLDERID_Music);
        case KnownFolder::Documents: return shell_folder(folder, FOLDERID_Documents);
        case KnownFolder::Downloads: return shell_folder(folder, FOLDERID_Downloads);
        case KnownFolder::Pictures: return shell_folder(folder, FOLDERID_Pictures);
        case KnownFolder::Public: return shell_folder(folder, FOLDERID_Public);
        case KnownFolder::Videos: return shell_folder(folder, FOLDERID_Videos);
        case KnownFolder::Desktop: return shell_folder(folder, FOLDERID_Desktop);
        case KnownFolder::Templates: return shell_folder(folder, FOLDERID_Templates);
        case KnownFolder::Home: return shell_folder(folder, FOLDERID_Profile);
        case KnownFolder::Executable:
        case KnownFolder::Font:
        case KnownFolder::Runtime: break;
    }
    return no_folder(folder, "Windows has no folder for the user's programs, fonts or run-time files");
}

std::filesystem::path temp_directory() {
    GetTempPathFunction function = get_temp_path();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    while (true) {
        const DWORD length = function(static_cast<DWORD>(buffer.size()), buffer.data());
        // Nothing sound can be answered when the system has no temporary folder to give.
        if (length == 0) return {};
        // A length that did not fit is the size needed, terminator included.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

std::optional<std::filesystem::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A name that did not fit comes back cut to the buffer's size.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

const char* os_name() { return "windows"; }

}  // namespace vexu::platform

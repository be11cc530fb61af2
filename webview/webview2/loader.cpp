#include "webview/webview2/loader.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "webview/webview2/com.h"
#include "webview/webview2/embedded_loader.h"

namespace vexu::webview::webview2 {
namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                   ICoreWebView2EnvironmentOptions* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~FileHandle() {
        if (valid()) ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::string last_error_text() { return hresult_text(HRESULT_FROM_WIN32(::GetLastError())); }

// The file at `path` opened so that nobody can write, rename or delete it while the handle lives, if it is a
// plain file holding exactly `bytes`; otherwise an invalid handle.
FileHandle hold_if_same(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return FileHandle(INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nFileSizeHigh != 0 ||
        info.nFileSizeLow != bytes.size())
        return FileHandle(INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> found(bytes.size());
    std::size_t done = 0;
    while (done < found.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), found.data() + done, static_cast<DWORD>(found.size() - done), &read, nullptr) ||
            read == 0)
            return FileHandle(INVALID_HANDLE_VALUE);
        done += read;
    }
    if (std::memcmp(found.data(), bytes.data(), bytes.size()) != 0) return FileHandle(INVALID_HANDLE_VALUE);
    return file;
}

// Writes `bytes` to a new file beside `path` and moves it over `path`, so a reader never finds half a file.
Result<void> write_over(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    const std::wstring temporary =
        path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L".tmp";
    {
        FileHandle file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return make_error(last_error_text());
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !::FlushFileBuffers(file.get())) {
            std::string reason = last_error_text();
            ::DeleteFileW(temporary.c_str());
            return make_error(reason);
        }
    }
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::string reason = last_error_text();
        ::DeleteFileW(temporary.c_str());
        return make_error(reason);
    }
    return {};
}

Result<HMODULE> load(const std::filesystem::path& data_folder) {
    auto bytes = compressed::decompress(embedded_loader());
    if (!bytes) return make_error("the program's copy of it is damaged");
    const std::wstring path = (data_folder / L"WebView2Loader-" VEXU_WEBVIEW2_TARGET_VERSION L".dll").wstring();

    FileHandle held = hold_if_same(path, *bytes);
    if (!held.valid()) {
        // Missing, or not the program's copy: another version's, a damaged one, or something planted.
        auto written = write_over(path, *bytes);
        held = hold_if_same(path, *bytes);
        // Another instance may have the file loaded, which keeps it from being replaced; then it is ours already.
        if (!held.valid())
            return make_error("cannot write " + from_wide(path) + ": " +
                              (written ? std::string("it does not read back as written") : written.error().message));
    }
    // The held handle keeps the file as compared until the system has mapped it, which then keeps it so itself.
    // Its own imports come from the system folder only.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return make_error("cannot load " + from_wide(path) + ": " + last_error_text());
    return module;
}

}  // namespace

Result<EnvironmentFactory> load_runtime_loader(const std::filesystem::path& data_folder) {
    // Loaded once for the process; a second web view uses the same loader.
    static HMODULE module = nullptr;
    if (module == nullptr) {
        auto loaded = load(data_folder);
        if (!loaded) return make_error("failed to load the WebView2 loader: " + loaded.error().message);
        module = *loaded;
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) return make_error("failed to load the WebView2 loader: " + last_error_text());
    return EnvironmentFactory([create](PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return create(nullptr, user_data_folder, options, done);
    });
}

}  // namespace vexu::webview::webview2

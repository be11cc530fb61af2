#pragma once

#include <windows.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/folders.h"
#include "platform/windows/wide.h"

namespace vexu::platform::testing {

// A fresh folder below the system's temporary folder, removed with everything in it when the test ends.
class TempFolder {
public:
    explicit TempFolder(std::wstring_view name = L"vexu-test") {
        std::random_device random;
        path_ = temp_directory() / (std::wstring(name) + L"-" + std::to_wstring(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string utf8() const { return windows::from_wide(path_.wstring()); }

private:
    std::filesystem::path path_;
};

inline std::string utf8(const std::filesystem::path& path) { return windows::from_wide(path.wstring()); }

// The test program's own folder, which the build fills with the programs the tests start.
inline std::filesystem::path test_program_folder() { return executable_path().value().parent_path(); }

}  // namespace vexu::platform::testing

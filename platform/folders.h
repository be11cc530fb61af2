#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vexu::platform {

// The user's well-known folders. Each back end maps them to its own system's lookups.
enum class KnownFolder {
    LocalAppData,
    RoamingAppData,
    Cache,
    Music,
    Documents,
    Downloads,
    Pictures,
    Public,
    Videos,
    Desktop,
    Templates,
    Home,
    Executable,
    Font,
    Runtime,
};

// The folder's path. Fails with a text that names the folder and why the system has none for this user.
Result<std::filesystem::path> known_folder(KnownFolder folder);

// The folder's name in texts, as it is spelt above: "LocalAppData".
std::string_view known_folder_name(KnownFolder folder);

// The temporary directory, as the system names it. Neither checked nor created.
std::filesystem::path temp_directory();

// The path of the running program file.
std::optional<std::filesystem::path> executable_path();

// The operating system's name as the page sees it.
const char* os_name();

}  // namespace vexu::platform

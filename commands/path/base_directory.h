#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vexu::commands {

// The user's well-known folders, by the numbers the page sends.
enum class BaseDirectory : std::uint16_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

inline constexpr std::uint16_t first_base_directory = 1;
inline constexpr std::uint16_t last_base_directory = 23;

// The folder named by a variable such as "$TEMP", "$APPDATA" or "$EXE" (the whole text, dollar sign included);
// nothing for any other text.
std::optional<BaseDirectory> base_directory_from_variable(std::string_view name);

// The folder's path on this system; `identifier` names the program's own folders below the App… bases.
// Fails with "unknown path" when the system has no such folder.
Result<std::filesystem::path> resolve_base_directory(BaseDirectory directory, std::string_view identifier);

}  // namespace vexu::commands

/*
 * Finds the user's folders from environment variables and from the user-dirs.dirs file.
 * known_folder asks find_folder, which takes base folders from a variable with a fallback below
 * HOME, and folders such as Music from an entry of the file. Nothing is cached, so a change to
 * either source shows on the next call. Folders are neither created nor checked for existence.
 * When none is found, source_of supplies the text, so its cases must be kept in step with those of
 * find_folder.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace vexu::platform {
namespace {

// Unset, empty and relative values give the same empty result, so callers have a single case to
// fall back from.
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    // The XDG rules ignore relative values.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home() { return env_path("HOME"); }

// With HOME=/home/ann and no usable XDG_CACHE_HOME, the cache folder is /home/ann/.cache. A usable
// variable wins and works even without HOME.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* fallback_below_home) {
    if (auto path = env_path(variable)) return path;
    if (auto h = home()) return *h / fallback_below_home;
    return std::nullopt;
}

std::string trim(std::string text) {
    auto first = text.find_first_not_of(" \t\r");
    auto last = text.find_last_not_of(" \t\r");
    // A blank text has no first character to keep, and substr would throw if asked to start at
    // npos.
    if (first == std::string::npos) return {};
    return text.substr(first, last - first + 1);
}

// Reads one entry of user-dirs.dirs ("XDG_MUSIC_DIR="$HOME/Music""). A missing file or entry gives nothing.
std::optional<std::filesystem::path> user_dir(const std::string& key) {
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    auto h = home();
    // HOME is required even when the entry itself turns out to hold an absolute path.
    if (!config || !h) return std::nullopt;
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        // The first line with the key decides, as each path below this point returns.
        if (eq == std::string::npos || trim(line.substr(0, eq)) != key) continue;
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            // Drops the five characters of "$HOME": with HOME=/home/ann, "$HOME/Music" leaves
            // "/Music", then "Music", and gives /home/ann/Music. The leading slash has to go,
            // because joining a path with an absolute one yields the absolute one alone.
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            // "$HOME/" alone means the folder is disabled.
            if (rest.empty()) return std::nullopt;
            return *h / rest;
        }
        // Other values are taken as they stand and must be absolute; no variable but $HOME is
        // expanded.
        if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData: return xdg_base("XDG_DATA_HOME", ".local/share");
        case KnownFolder::RoamingAppData: return xdg_base("XDG_CONFIG_HOME", ".config");
        case KnownFolder::Cache: return xdg_base("XDG_CACHE_HOME", ".cache");
        case KnownFolder::Music: return user_dir("XDG_MUSIC_DIR");
        case KnownFolder::Documents: return user_dir("XDG_DOCUMENTS_DIR");
        case KnownFolder::Downloads: return user_dir("XDG_DOWNLOAD_DIR");
        case KnownFolder::Pictures: return user_dir("XDG_PICTURES_DIR");
        case KnownFolder::Public: return user_dir("XDG_PUBLICSHARE_DIR");
        case KnownFolder::Videos: return user_dir("XDG_VIDEOS_DIR");
        case KnownFolder::Desktop: return user_dir("XDG_DESKTOP_DIR");
        case KnownFolder::Templates: return user_dir("XDG_TEMPLATES_DIR");
        case KnownFolder::Home: return home();
        case KnownFolder::Executable: return xdg_base("XDG_BIN_HOME", ".local/bin");
        case KnownFolder::Font: {
            // Built on the data folder so that both follow XDG_DATA_HOME: with only HOME=/home/ann
            // set, fonts are in /home/ann/.local/share/fonts.
            auto data = find_folder(KnownFolder::LocalAppData);
            if (!data) return std::nullopt;
            return *data / "fonts";
        }
        // Has no fallback below HOME, so it fails when the variable is unset.
        case KnownFolder::Runtime: return env_path("XDG_RUNTIME_DIR");
    }
    return std::nullopt;
}

// What the folder is read from, for the text that says it names none.
std::string_view source_of(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData:
        case KnownFolder::Font: return "XDG_DATA_HOME or HOME";
        case KnownFolder::RoamingAppData: return "XDG_CONFIG_HOME or HOME";
        case KnownFolder::Cache: return "XDG_CACHE_HOME or HOME";
        case KnownFolder::Music: return "XDG_MUSIC_DIR in user-dirs.dirs";
        case KnownFolder::Documents: return "XDG_DOCUMENTS_DIR in user-dirs.dirs";
        case KnownFolder::Downloads: return "XDG_DOWNLOAD_DIR in user-dirs.dirs";
        case KnownFolder::Pictures: return "XDG_PICTURES_DIR in user-dirs.dirs";
        case KnownFolder::Public: return "XDG_PUBLICSHARE_DIR in user-dirs.dirs";
        case KnownFolder::Videos: return "XDG_VIDEOS_DIR in user-dirs.dirs";
        case KnownFolder::Desktop: return "XDG_DESKTOP_DIR in user-dirs.dirs";
        case KnownFolder::Templates: return "XDG_TEMPLATES_DIR in user-dirs.dirs";
        case KnownFolder::Home: return "HOME";
        case KnownFolder::Executable: return "XDG_BIN_HOME or HOME";
        case KnownFolder::Runtime: return "XDG_RUNTIME_DIR";
    }
    return "nothing";
}

}  // namespace

Result<std::filesystem::path> known_folder(KnownFolder folder) {
    if (auto path = find_folder(folder)) return *std::move(path);
    return make_error("no `" + std::string(known_folder_name(folder)) + "` folder: " + std::string(source_of(folder)) +
                      " names no absolute folder");
}

// A relative TMPDIR is passed over like an unset one, so the result is an absolute path in either
// case.
std::filesystem::path temp_directory() {
    if (auto path = env_path("TMPDIR")) return *path;
    return "/tmp";
}

// Linux keeps /proc/self/exe as a link to the running program. Reading it fails where /proc is not
// mounted, which gives nothing rather than an exception.
std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

const char* os_name() { return "linux"; }

}  // namespace vexu::platform

/*
 * Resolves base directories to paths in two independent steps: a "$NAME" variable is looked up in
 * a table to give a BaseDirectory, and a BaseDirectory is turned into a path by a switch. System
 * folders go through known(), the program's own through app_folder(), which appends the
 * identifier. Nothing is cached or created here, so a returned path need not exist yet.
 */
#include "commands/path/base_directory.h"

#include <array>
#include <utility>

#include "platform/folders.h"

namespace vexu::commands {
namespace {

using platform::KnownFolder;

// The size must match the entries: with too few, the leftover pairs would have empty names, and a
// lookup of "" would find one.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> variables{{
    {"$AUDIO", BaseDirectory::Audio},
    {"$CACHE", BaseDirectory::Cache},
    {"$CONFIG", BaseDirectory::Config},
    {"$DATA", BaseDirectory::Data},
    {"$LOCALDATA", BaseDirectory::LocalData},
    {"$DOCUMENT", BaseDirectory::Document},
    {"$DOWNLOAD", BaseDirectory::Download},
    {"$PICTURE", BaseDirectory::Picture},
    {"$PUBLIC", BaseDirectory::Public},
    {"$VIDEO", BaseDirectory::Video},
    {"$RESOURCE", BaseDirectory::Resource},
    {"$TEMP", BaseDirectory::Temp},
    {"$APPCONFIG", BaseDirectory::AppConfig},
    {"$APPDATA", BaseDirectory::AppData},
    {"$APPLOCALDATA", BaseDirectory::AppLocalData},
    {"$APPCACHE", BaseDirectory::AppCache},
    {"$APPLOG", BaseDirectory::AppLog},
    {"$DESKTOP", BaseDirectory::Desktop},
    {"$EXE", BaseDirectory::Executable},
    {"$FONT", BaseDirectory::Font},
    {"$HOME", BaseDirectory::Home},
    {"$RUNTIME", BaseDirectory::Runtime},
    {"$TEMPLATE", BaseDirectory::Template},
}};

Error unknown_path() { return make_error("unknown path"); }

// Drops the platform's own error, so callers see the same "unknown path" whichever folder is
// unavailable.
Result<std::filesystem::path> known(KnownFolder folder) {
    auto path = platform::known_folder(folder);
    if (!path) return unknown_path();
    return *path;
}

// An App… folder: the program's own folder below a known folder. The bases follow the Windows table, so that a
// folder named by its number means the same on every system: AppData roams like Data, AppCache is local data.
Result<std::filesystem::path> app_folder(KnownFolder base, std::string_view identifier) {
    // The identifier must be a relative name, since operator/ lets an absolute right side replace
    // the base.
    return VEXU_TRY(known(base)) / identifier;
}

Result<std::filesystem::path> resource_folder() {
    auto program = platform::executable_path();
    // A bare file name has no parent, and parent_path() would then give an empty path instead of
    // an error.
    if (!program || !program->has_parent_path()) return unknown_path();
    return program->parent_path();
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_variable(std::string_view name) {
    // The match is exact, with the "$" and in upper case: "$HOME" is found, "HOME" and "$home" are
    // not.
    for (const auto& [variable, directory] : variables)
        if (variable == name) return directory;
    return std::nullopt;
}

Result<std::filesystem::path> resolve_base_directory(BaseDirectory directory, std::string_view identifier) {
    // Without a default label, compilers can warn when a new enumerator has no case.
    switch (directory) {
        case BaseDirectory::Audio: return known(KnownFolder::Music);
        case BaseDirectory::Cache: return known(KnownFolder::Cache);
        case BaseDirectory::Config: return known(KnownFolder::RoamingAppData);
        // The same folder as Config, just as AppData below equals AppConfig; equal file names
        // written through both would collide.
        case BaseDirectory::Data: return known(KnownFolder::RoamingAppData);
        case BaseDirectory::LocalData: return known(KnownFolder::LocalAppData);
        case BaseDirectory::Document: return known(KnownFolder::Documents);
        case BaseDirectory::Download: return known(KnownFolder::Downloads);
        case BaseDirectory::Picture: return known(KnownFolder::Pictures);
        case BaseDirectory::Public: return known(KnownFolder::Public);
        case BaseDirectory::Video: return known(KnownFolder::Videos);
        case BaseDirectory::Resource: return resource_folder();
        case BaseDirectory::Temp: return platform::temp_directory();
        case BaseDirectory::AppConfig: return app_folder(KnownFolder::RoamingAppData, identifier);
        case BaseDirectory::AppData: return app_folder(KnownFolder::RoamingAppData, identifier);
        case BaseDirectory::AppLocalData: return app_folder(KnownFolder::LocalAppData, identifier);
        // The same folder as AppLocalData, and the parent of AppLog's "logs": emptying the cache
        // folder as a whole would delete local data and logs too.
        case BaseDirectory::AppCache: return app_folder(KnownFolder::LocalAppData, identifier);
        case BaseDirectory::AppLog: return VEXU_TRY(app_folder(KnownFolder::LocalAppData, identifier)) / "logs";
        case BaseDirectory::Desktop: return known(KnownFolder::Desktop);
        case BaseDirectory::Executable: return known(KnownFolder::Executable);
        case BaseDirectory::Font: return known(KnownFolder::Font);
        case BaseDirectory::Home: return known(KnownFolder::Home);
        case BaseDirectory::Runtime: return known(KnownFolder::Runtime);
        case BaseDirectory::Template: return known(KnownFolder::Templates);
    }
    // Reached by a value outside the enumerators, such as one cast from a number.
    return unknown_path();
}

}  // namespace vexu::commands

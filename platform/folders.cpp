/*
 * Gives the fixed text that messages use for a folder value.
 */
#include "platform/folders.h"

namespace vexu::platform {

std::string_view known_folder_name(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData: return "LocalAppData";
        case KnownFolder::RoamingAppData: return "RoamingAppData";
        case KnownFolder::Cache: return "Cache";
        case KnownFolder::Music: return "Music";
        case KnownFolder::Documents: return "Documents";
        case KnownFolder::Downloads: return "Downloads";
        case KnownFolder::Pictures: return "Pictures";
        case KnownFolder::Public: return "Public";
        case KnownFolder::Videos: return "Videos";
        case KnownFolder::Desktop: return "Desktop";
        case KnownFolder::Templates: return "Templates";
        case KnownFolder::Home: return "Home";
        case KnownFolder::Executable: return "Executable";
        case KnownFolder::Font: return "Font";
        case KnownFolder::Runtime: return "Runtime";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer. The
    // switch has no default, so that a compiler can warn when a new enumerator has no name here.
    return "unknown";
}

}  // namespace vexu::platform

#include "commands/http/http_group.h"

#include <system_error>

#include "base/utf8_path.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace vexu::commands {

Result<void> HttpGroup::initialise(HostServices& services) {
    auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!base) return make_error("failed to resolve the local application data folder: " + base.error().message);
    std::filesystem::path folder = *base / services.identifier();

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return make_error(utf8_text(folder) + ": " + platform::os_error_text(error.value()));

    cookie_path_ = folder / ".cookies";
    // Read and append, created empty when missing. The stored list is kept for the group's fetch commands; a
    // list that cannot be read only means an empty jar.
    cookies_ = VEXU_TRY(platform::open_append_file(cookie_path_));
    return {};
}

bool HttpGroup::handle(Invocation, Answer) {
    // None of the fetch commands is offered: the page never sends them.
    return false;
}

}  // namespace vexu::commands

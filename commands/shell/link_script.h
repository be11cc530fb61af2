#pragma once

#include <string_view>

namespace vexu::commands {

// Installed in every document: once the document is ready, a click on a link that opens in a new window
// ("_blank") and leads to a web, mail or telephone address is cancelled and the address is handed to
// "plugin:shell|open" instead, so that the user's own programs open it.
std::string_view link_click_script();

}  // namespace vexu::commands

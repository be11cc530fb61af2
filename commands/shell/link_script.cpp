/*
 * Hands the embedded link script to callers as a view.
 */
#include "commands/shell/link_script.h"

#include "commands/shell/link_script.js.h"

namespace vexu::commands {

std::string_view link_click_script() { return embedded::link_click_script(); }

}  // namespace vexu::commands

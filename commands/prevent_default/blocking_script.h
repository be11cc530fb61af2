#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/prevent_default/shortcuts.h"

namespace vexu::commands::prevent_default {

// The script's fixed text, with its three placeholders "/*EMIT*/", "/*ORIGIN*/" and "/*SCRIPT*/".
std::string_view blocking_script_template();

// The blocker calls for `shortcuts`, in order and without separators: "onKey('g',{ctrlKey:true});" for a key,
// "onPointer('contextmenu');" for a pointer event.
std::string blocker_calls(std::span<const Shortcut> shortcuts);

// The template filled for `shortcuts`: no origin filter, so it acts on every document, and no reporting to the
// host, since nothing on the host listens.
std::string blocking_script(std::span<const Shortcut> shortcuts);

}  // namespace vexu::commands::prevent_default

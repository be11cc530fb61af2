#include "commands/prevent_default/blocking_script.h"

#include "commands/prevent_default/blocking_script.js.h"
#include "platform/fatal.h"

namespace vexu::commands::prevent_default {
namespace {

// Replaces the one occurrence of `placeholder` in `text`. The template is ours and fixed, so a missing
// placeholder is a fault in this program, not a condition to survive.
void fill(std::string& text, std::string_view placeholder, std::string_view value) {
    std::size_t at = text.find(placeholder);
    if (at == std::string::npos) platform::fatal("blocking script template lacks " + std::string(placeholder));
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string_view blocking_script_template() {
    // Only the default action is cancelled: the page's own listeners still see every event. The modifier match
    // is exact, so Ctrl+Alt+F is not Ctrl+F, and the key is compared without case, so Caps Lock changes nothing.
    // An engine that cannot name a key (WebKitGTK calls Shift+Tab "Unidentified") still names the physical key,
    // and for the function keys and Tab, the only keys listed without a letter, that name is the key text.
    // The text is blocking_script.js byte for byte; it carries no comments, as its length is part of it.
    return embedded::blocking_script_template();
}

std::string blocker_calls(std::span<const Shortcut> shortcuts) {
    std::string calls;
    for (const auto& shortcut : shortcuts) {
        if (shortcut.kind == ShortcutKind::Pointer) {
            calls += "onPointer('" + std::string(shortcut.name) + "');";
            continue;
        }
        calls += "onKey('" + std::string(shortcut.name) + "',{";
        const char* separator = "";
        for (Modifier modifier : shortcut.modifiers) {
            calls += separator;
            calls += flag_name(modifier);
            calls += ":true";
            separator = ",";
        }
        calls += "});";
    }
    return calls;
}

std::string blocking_script(std::span<const Shortcut> shortcuts) {
    std::string script(blocking_script_template());
    fill(script, "/*ORIGIN*/", "const ORIGIN=null;");
    fill(script, "/*SCRIPT*/", blocker_calls(shortcuts));
    fill(script, "/*EMIT*/", "const EMIT=false;");
    return script;
}

}  // namespace vexu::commands::prevent_default

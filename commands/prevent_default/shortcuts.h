#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexu::commands::prevent_default {

// The keydown event flags a keyboard shortcut is matched on, numbered as the script names them.
enum class Modifier : std::uint8_t { Alt = 0, Ctrl = 1, Meta = 2, Shift = 3 };

// The name of the keydown event flag for `modifier`: "altKey", "ctrlKey", "metaKey" or "shiftKey".
std::string_view flag_name(Modifier modifier);

enum class ShortcutKind : std::uint8_t { Keyboard, Pointer };

// One browser behaviour to cancel: a key with its exact set of modifiers, or a pointer event by name.
struct Shortcut {
    ShortcutKind kind;
    // The key text as keydown events name it ("F3", "g", "Tab"), or the pointer event's name ("contextmenu").
    std::string_view name;
    std::vector<Modifier> modifiers;
};

// The behaviour groups, one bit each. The bit order is the order in which their shortcuts are listed.
enum Behaviour : std::uint32_t {
    kFind = 1u << 0,
    kCaretBrowsing = 1u << 1,
    kDeveloperTools = 1u << 2,
    kDownloads = 1u << 3,
    kFocusMove = 1u << 4,
    kReload = 1u << 5,
    kViewSource = 1u << 6,
    kOpen = 1u << 7,
    kPrint = 1u << 8,
    kContextMenu = 1u << 9,
};

// Every behaviour group: the installer keeps all of the browser's own functions from the user.
inline constexpr std::uint32_t kAllBehaviours = 0x3FF;

// The shortcuts of every group whose bit is set in `mask`, from the lowest bit up, each group's in its own order.
std::vector<Shortcut> shortcuts_for(std::uint32_t mask);

}  // namespace vexu::commands::prevent_default

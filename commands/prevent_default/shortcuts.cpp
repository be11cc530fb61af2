/*
 * Turns a mask of behaviour groups into the flat list of shortcuts to cancel, and gives the event
 * flag name that stands for a modifier.
 */
#include "commands/prevent_default/shortcuts.h"

#include <array>

namespace vexu::commands::prevent_default {
namespace {

// The Shortcut keeps only a view of the text, so pass a literal or something that outlives it.
Shortcut key(std::string_view text, std::vector<Modifier> modifiers = {}) {
    return Shortcut{ShortcutKind::Keyboard, text, std::move(modifiers)};
}

// The shortcuts of the group whose bit is `behaviour`.
std::vector<Shortcut> shortcuts_of(Behaviour behaviour) {
    using enum Modifier;
    switch (behaviour) {
        case kFind: return {key("F3"), key("f", {Ctrl}), key("g", {Ctrl}), key("g", {Ctrl, Shift})};
        case kCaretBrowsing: return {key("F7")};
        case kDeveloperTools: return {key("i", {Ctrl, Shift})};
        case kDownloads: return {key("j", {Ctrl})};
        case kFocusMove: return {key("Tab", {Shift})};
        case kReload:
            return {key("F5"), key("F5", {Ctrl}), key("F5", {Shift}), key("r", {Ctrl}), key("r", {Ctrl, Shift})};
        case kViewSource: return {key("u", {Ctrl})};
        case kOpen: return {key("o", {Ctrl})};
        case kPrint: return {key("p", {Ctrl}), key("p", {Ctrl, Shift})};
        case kContextMenu: return {Shortcut{ShortcutKind::Pointer, "contextmenu", {}}};
    }
    return {};
}

}  // namespace

std::string_view flag_name(Modifier modifier) {
    // The enumerator's value is the index, so both orders must agree: Ctrl is 1 and gives
    // "ctrlKey".
    static constexpr std::array<std::string_view, 4> kNames{"altKey", "ctrlKey", "metaKey", "shiftKey"};
    return kNames[static_cast<std::size_t>(modifier)];
}

std::vector<Shortcut> shortcuts_for(std::uint32_t mask) {
    std::vector<Shortcut> shortcuts;
    // The bound works because kAllBehaviours is an unbroken run of ones from bit 0: the loop
    // visits 1, 2, 4 up to 512 and stops at 1024, which exceeds 0x3FF. Higher bits in the mask are
    // ignored.
    for (std::uint32_t bit = 1; bit <= kAllBehaviours; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        for (auto& shortcut : shortcuts_of(static_cast<Behaviour>(bit))) shortcuts.push_back(std::move(shortcut));
    }
    return shortcuts;
}

}  // namespace vexu::commands::prevent_default

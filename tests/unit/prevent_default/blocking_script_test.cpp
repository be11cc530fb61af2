#include "commands/prevent_default/blocking_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "commands/prevent_default/prevent_default_group.h"

namespace vexu::commands::prevent_default {
namespace {

// Every blocker of the installer, in the order the behaviour bits give them.
constexpr std::string_view kAllCalls =
    "onKey('F3',{});"
    "onKey('f',{ctrlKey:true});"
    "onKey('g',{ctrlKey:true});"
    "onKey('g',{ctrlKey:true,shiftKey:true});"
    "onKey('F7',{});"
    "onKey('i',{ctrlKey:true,shiftKey:true});"
    "onKey('j',{ctrlKey:true});"
    "onKey('Tab',{shiftKey:true});"
    "onKey('F5',{});"
    "onKey('F5',{ctrlKey:true});"
    "onKey('F5',{shiftKey:true});"
    "onKey('r',{ctrlKey:true});"
    "onKey('r',{ctrlKey:true,shiftKey:true});"
    "onKey('u',{ctrlKey:true});"
    "onKey('o',{ctrlKey:true});"
    "onKey('p',{ctrlKey:true});"
    "onKey('p',{ctrlKey:true,shiftKey:true});"
    "onPointer('contextmenu');";

struct MaskCase {
    const char* name;
    std::uint32_t mask;
    std::string_view calls;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class BlockerCalls : public testing::TestWithParam<MaskCase> {};

TEST_P(BlockerCalls, FollowTheBitOrderOfTheMask) {
    EXPECT_EQ(blocker_calls(shortcuts_for(GetParam().mask)), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, BlockerCalls,
    testing::Values(MaskCase{"Everything", kAllBehaviours, kAllCalls}, MaskCase{"Nothing", 0, ""},
                    MaskCase{"FindOnly", kFind,
                             "onKey('F3',{});onKey('f',{ctrlKey:true});onKey('g',{ctrlKey:true});"
                             "onKey('g',{ctrlKey:true,shiftKey:true});"},
                    MaskCase{"ContextMenuOnly", kContextMenu, "onPointer('contextmenu');"},
                    // Set from the high bit down, the groups still come out from the low bit up.
                    MaskCase{
                        "PrintThenContextMenu", kContextMenu | kPrint,
                        "onKey('p',{ctrlKey:true});onKey('p',{ctrlKey:true,shiftKey:true});onPointer('contextmenu');"},
                    MaskCase{"FocusMoveAndDownloads", kFocusMove | kDownloads,
                             "onKey('j',{ctrlKey:true});onKey('Tab',{shiftKey:true});"},
                    // Bits above the ten groups name nothing.
                    MaskCase{"UnknownBitsAreIgnored", 0xFFFFFC00u | kCaretBrowsing, "onKey('F7',{});"}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// 64-bit FNV-1a: enough to show that a text changed, and the same on every compiler.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : text) hash = (hash ^ byte) * 0x100000001b3u;
    return hash;
}

// The template is a fixed text, embedded from blocking_script.js: an edit of that file, or a checkout or build
// that changes its bytes (line ends, a last line end, an encoding), shows here rather than in a user's window.
TEST(BlockingScript, TheTemplateIsTheFixedText) {
    std::string_view templ = blocking_script_template();
    EXPECT_EQ(templ.size(), 1248u);
    EXPECT_EQ(fnv1a(templ), 0xf98384029de07517u);
    EXPECT_EQ(templ.rfind("/*EMIT*/ /*ORIGIN*/\n", 0), 0u);
    // The calls go last, inside the origin guard.
    EXPECT_TRUE(templ.ends_with("\n  /*SCRIPT*/\n}\n"));
}

// The script the group gives every document.
TEST(BlockingScript, TheGroupsScriptHasEveryPlaceholderFilledOnce) {
    std::string script = PreventDefaultGroup().page_script();

    EXPECT_EQ(script.rfind("const EMIT=false; const ORIGIN=null;\n", 0), 0u) << script.substr(0, 80);
    for (std::string_view placeholder : {"/*EMIT*/", "/*ORIGIN*/", "/*SCRIPT*/"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;

    std::size_t calls = script.find(kAllCalls);
    ASSERT_NE(calls, std::string::npos);
    EXPECT_EQ(script.find(kAllCalls, calls + 1), std::string::npos);
    // The calls stand where the template's placeholder stood, inside the origin guard.
    constexpr std::string_view kPlaceholder = "/*SCRIPT*/";
    std::string_view templ = blocking_script_template();
    EXPECT_EQ(script.substr(calls + kAllCalls.size()), templ.substr(templ.find(kPlaceholder) + kPlaceholder.size()));
}

}  // namespace
}  // namespace vexu::commands::prevent_default

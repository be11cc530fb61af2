/*
 * Asks the resolved access table whether a given caller may run a given command of the signature
 * plugin. Each case pairs a command with a caller, and the test compares whether `check_access`
 * gave back a value, not what the value holds. The granted case is the main window's local page;
 * each refused case departs from it in one respect: the page's origin, the window or the command.
 */
#include <gtest/gtest.h>

#include "commands/acl/access_check.h"

namespace vexu::test {
namespace {

using commands::acl::Caller;
using commands::acl::OriginKind;

struct AccessCase {
    const char* name;
    const char* command;
    Caller caller;
    bool granted;
};

class SignatureAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(SignatureAccess, OnlyTheMainWindowsPageMayVerify) {
    const AccessCase& c = GetParam();
    auto granted = commands::acl::check_access(commands::acl::resolved_access_table(), c.command, c.caller);
    EXPECT_EQ(granted.has_value(), c.granted) << c.command << " from " << c.caller.window_label;
}

// `verify_all` begins with the granted name, so a lookup that matched by prefix would fail here.
INSTANTIATE_TEST_SUITE_P(
    Callers, SignatureAccess,
    testing::Values(
        AccessCase{"main_window_local_page", "plugin:signature|verify", {"main", "main", OriginKind::local, ""}, true},
        AccessCase{"main_window_remote_page",
                   "plugin:signature|verify",
                   {"main", "main", OriginKind::remote, "https://a.example"},
                   false},
        AccessCase{"other_window", "plugin:signature|verify", {"other", "other", OriginKind::local, ""}, false},
        AccessCase{"unknown_command_sign", "plugin:signature|sign", {"main", "main", OriginKind::local, ""}, false},
        AccessCase{"unknown_command_verify_all",
                   "plugin:signature|verify_all",
                   {"main", "main", OriginKind::local, ""},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test

/*
 * Feeds command names and JSON bodies to a process group and checks both its return value and the
 * exact sequence of effects. The fake host and the answer callback write to one shared list, so a
 * single comparison shows that the answer comes before the exit or restart request. The group must
 * be initialised with the host before it handles a command.
 */
#include "commands/process/process_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexu::commands {
namespace {

// Records what the group asks of the host and what it answers, in the order it happens.
class RecordingServices final : public HostServices {
public:
    // There is no pool to return a reference to, so a call here ends the whole test program.
    WorkerPool& workers() override { std::abort(); }
    void request_exit(int code) override { events.push_back("exit " + std::to_string(code)); }
    void request_restart() override { events.push_back("restart"); }
    const std::string& identifier() const override { return identifier_; }

    std::vector<std::string> events;

private:
    std::string identifier_ = "com.vexu-ui-installer.app";
};

struct ProcessCase {
    std::string name;
    std::string command;
    std::string body;
    std::vector<std::string> events;
};

std::ostream& operator<<(std::ostream& out, const ProcessCase& c) { return out << c.command << " " << c.body; }

class ProcessCommands : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessCommands, AnswerAndThenAskTheHost) {
    // Declared before the group, so it is destroyed after it and outlives any reference the group
    // keeps.
    RecordingServices services;
    ProcessGroup group;
    ASSERT_TRUE(group.initialise(services).ok());

    Invocation invocation;
    invocation.command = GetParam().command;
    invocation.body = Json::parse(GetParam().body);
    bool handled = group.handle(std::move(invocation), Answer([&services](Outcome outcome) {
                                    if (const auto* json = std::get_if<Json>(&outcome))
                                        services.events.push_back("answer " + json->dump());
                                    if (const auto* failure = std::get_if<Failure>(&outcome))
                                        services.events.push_back("fail " + failure->value.get<std::string>());
                                }));
    // An empty list stands for a command the group declines: "kill" must return false and leave no
    // event. Rejected arguments still count as handled, because their list holds one "fail" entry.
    EXPECT_EQ(handled, !GetParam().events.empty());
    // Compared as soon as handle returns, so an answer or host request made later would be missed.
    EXPECT_EQ(services.events, GetParam().events);
}

// The codes probe the signed 32-bit range: -2147483648 is the smallest that fits, and 2147483648
// is one past the largest. Failing cases list no exit event, so a bad code must not reach the
// host.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessCommands,
    testing::Values(
        ProcessCase{"exit_3", "exit", R"({"code": 3})", {"answer null", "exit 3"}},
        ProcessCase{"exit_0", "exit", R"({"code": 0})", {"answer null", "exit 0"}},
        ProcessCase{"exit_smallest_code", "exit", R"({"code": -2147483648})", {"answer null", "exit -2147483648"}},
        ProcessCase{"exit_code_above_largest",
                    "exit",
                    R"({"code": 2147483648})",
                    {"fail invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected i32"}},
        ProcessCase{"exit_without_code",
                    "exit",
                    R"({})",
                    {"fail invalid args `code` for command `exit`: command exit missing required key code"}},
        ProcessCase{"exit_code_as_string",
                    "exit",
                    R"({"code": "0"})",
                    {"fail invalid args `code` for command `exit`: invalid type: string \"0\", expected i32"}},
        ProcessCase{"restart", "restart", R"({})", {"answer null", "restart"}},
        ProcessCase{"kill_is_not_handled", "kill", R"({})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands

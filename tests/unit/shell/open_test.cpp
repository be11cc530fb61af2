#include <cstdlib>

#include "shell_fixture.h"

namespace vexu::commands {
namespace {

using namespace testing_support;

struct OpenCase {
    const char* name;
    const char* address;
    bool allowed;
    friend void PrintTo(const OpenCase& test, std::ostream* out) { *out << test.address; }
};

// The desktop's handler is a fake xdg-open on PATH that records what it was given.
class Open : public ShellGroupTest, public ::testing::WithParamInterface<OpenCase> {
protected:
    void SetUp() override {
        ShellGroupTest::SetUp();
        mark_ = folder_.path() / "opened";
        write_file(folder_.path() / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + mark_.string() + "'\n", true);
        previous_path_ = std::getenv("PATH");
        ::setenv("PATH", ((folder_.path() / "bin").string() + ":" + previous_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", previous_path_.c_str(), 1); }

    std::filesystem::path mark_;
    std::string previous_path_;
};

TEST_P(Open, OpensOnlyWhatThePatternAllows) {
    const std::string address = GetParam().address;
    Outcome outcome = send("open", {{"path", address}});
    if (GetParam().allowed) {
        EXPECT_TRUE(std::holds_alternative<Json>(outcome));
        EXPECT_EQ(read_file(mark_), address + "\n");
    } else {
        ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
        EXPECT_EQ(std::get<Failure>(outcome).value, "the shell open pattern does not allow opening " + address);
        EXPECT_FALSE(std::filesystem::exists(mark_));
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, Open,
                         ::testing::Values(OpenCase{"https_help", "https://vexu.example/help", true},
                                           OpenCase{"http", "http://x", false},
                                           OpenCase{"mailto", "mailto:help@vexu.example", true},
                                           OpenCase{"tel", "tel:0123", true},
                                           OpenCase{"file", "file:///etc/passwd", false},
                                           OpenCase{"javascript", "javascript:alert(1)", false},
                                           OpenCase{"https_without_host", "https://", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long enough that an engine that recursed once a character would overflow the stack of the thread that matches.
const std::string kLongTail(200'000, 'a');

TEST_F(Open, LongTargetThatMatchesIsNotRefused) {
    // The system takes no single argument this long, so the opener cannot be started; what counts is that the
    // target was matched rather than refused.
    Outcome outcome = send("open", {{"path", "https://" + kLongTail}});
    if (const auto* failed = std::get_if<Failure>(&outcome)) {
        EXPECT_EQ(failed->value.get<std::string>().find("the shell open pattern does not allow"), std::string::npos);
    }
}

TEST_F(Open, LongTargetThatDoesNotMatchIsRefused) {
    ASSERT_TRUE(group_.read_settings(Json{{"open", "https://vexu\\.example/.*"}}));
    // The line break at the end keeps ".*" from reaching the end of the text, after it took everything before.
    const std::string address = "https://vexu.example/" + kLongTail + "\n";
    EXPECT_EQ(failure("open", {{"path", address}}), "the shell open pattern does not allow opening " + address);
    EXPECT_FALSE(std::filesystem::exists(mark_));
}

TEST_F(Open, TargetWithANulIsRefusedAndNothingOpens) {
    EXPECT_EQ(failure("open", {{"path", std::string("https://vexu.example/help\0.evil", 31)}}),
              "`path` contains a NUL character");
    EXPECT_FALSE(std::filesystem::exists(mark_));
}

TEST(OpenSettings, PatternFromTheSettingsMustMatchWhole) {
    ShellGroup group;
    ASSERT_TRUE(group.read_settings(Json{{"open", "https://vexu\\.example/.*"}}));
    Invocation invocation;
    invocation.command = "open";
    invocation.body = Json{{"path", "https://elsewhere.example/https://vexu.example/"}};
    std::optional<Outcome> answered;
    ASSERT_TRUE(group.handle(invocation, Answer([&](Outcome outcome) { answered = std::move(outcome); })));
    ASSERT_TRUE(answered && std::holds_alternative<Failure>(*answered));
    EXPECT_FALSE(group.read_settings(Json{{"open", "("}}));
}

}  // namespace
}  // namespace vexu::commands

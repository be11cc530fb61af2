#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

using nlohmann::json;

// The program's test twin in a temporary home, its page loaded.
class PageCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(harness_.wait_for_page()); }

    // Sends one command from the page: {"value": result} or {"error": text}.
    json invoke(const std::string& command, const json& args) {
        auto result =
            harness_.eval("try { return { value: await window.__HOST_INTERNALS__.invoke(" + json(command).dump() +
                          ", " + args.dump() + ") }; } catch (e) { return { error: String(e) }; }");
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : json();
    }

    TestHome home_;
    std::filesystem::path bin_ = home_.root() / "bin";
    Harness harness_{home_, HarnessOptions{{"XDG_BIN_HOME=" + bin_.string()}}};
};

std::string refused(int number) {
    std::string numbers;
    for (int n = 1; n <= 23; ++n) numbers += (n > 1 ? ", " : "") + std::to_string(n);
    return "invalid args `directory` for command `resolve_directory`: invalid value: " + std::to_string(number) +
           ", expected one of: " + numbers;
}

TEST_F(PageCommands, ResolveTheFoldersAndJoinTheDownloadPath) {
    const struct {
        std::string command;
        json args;
        json expected;  // {"value": ...} or {"error": ...}
    } cases[] = {
        {"plugin:path|resolve_directory", {{"directory", 12}}, {{"value", home_.tmp().string()}}},
        {"plugin:path|resolve_directory", {{"directory", 0}}, {{"error", refused(0)}}},
        {"plugin:path|resolve_directory", {{"directory", 24}}, {{"error", refused(24)}}},
        {"plugin:path|resolve_directory", {{"directory", 19}}, {{"value", bin_.string()}}},
        {"plugin:path|resolve_directory", {{"directory", 20}}, {{"value", (home_.data() / "fonts").string()}}},
        {"plugin:path|resolve_directory", {{"directory", 22}}, {{"value", home_.runtime().string()}}},
        {"plugin:path|join",
         {{"paths", {home_.tmp().string(), "vexu-browser.exe"}}},
         {{"value", (home_.tmp() / "vexu-browser.exe").string()}}},
        {"plugin:path|join",
         {{"paths", {home_.tmp().string() + "/", "vexu-browser.exe"}}},
         {{"value", (home_.tmp() / "vexu-browser.exe").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(invoke(c.command, c.args), c.expected);
    }
}

TEST_F(PageCommands, SeparatorsAreFixedHiddenDataOfThePage) {
    auto result = harness_.eval(
        "const plugins = window.__HOST_INTERNALS__.plugins;"
        "const d = Object.getOwnPropertyDescriptor(plugins, 'path');"
        "try { plugins.path = 1; } catch (e) {}"
        "return { sep: plugins.path.sep, delimiter: plugins.path.delimiter, writable: d.writable,"
        "         enumerable: d.enumerable, listed: Object.keys(plugins).includes('path') };");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result,
              json({{"sep", "/"}, {"delimiter", ":"}, {"writable", false}, {"enumerable", false}, {"listed", false}}));
}

TEST_F(PageCommands, ExitEndsTheProgramWithTheCodeGiven) {
    // The program may well end before the evaluation's own answer gets out, so only its end is checked.
    (void)harness_.eval("window.__HOST_INTERNALS__.invoke('plugin:process|exit', { code: 3 }); return true");
    auto status = harness_.process().wait_for_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "the program kept running";
    EXPECT_EQ(status->exit_code, 3);
}

// The new instance inherits the test twin's standard input and output, so the harness goes on talking to it once
// the old instance has gone.
TEST_F(PageCommands, RestartEndsTheProgramAndStartsItAnew) {
    // Its answer may never come: the old instance can end first, while the new one keeps the output open.
    (void)harness_.eval("window.__HOST_INTERNALS__.invoke('plugin:process|restart'); return true",
                        std::chrono::seconds(1));
    auto status = harness_.process().wait_for_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "the program kept running";
    // The largest signed 32-bit code, as the system keeps its low 8 bits.
    EXPECT_EQ(status->exit_code, 2147483647 & 0xFF);

    ASSERT_TRUE(harness_.wait_for_page()) << "no new instance answers";
    EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 12}}), json({{"value", home_.tmp().string()}}));

    // Ends the new instance too: the harness's output reaches its end once nothing holds it any more.
    (void)harness_.eval("window.__HOST_INTERNALS__.invoke('plugin:process|exit', { code: 0 }); return true");
    bool ended = false;
    for (int attempt = 0; attempt < 200 && !ended; ++attempt) {
        pollfd output{harness_.process().stdout_fd(), POLLIN, 0};
        char buffer[4096];
        if (poll(&output, 1, 100) > 0) ended = read(output.fd, buffer, sizeof buffer) <= 0;
    }
    EXPECT_TRUE(ended) << "the new instance kept running";
}

}  // namespace
}  // namespace vexu::testing

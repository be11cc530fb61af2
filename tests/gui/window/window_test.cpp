/*
 * Starts the installer as a real process and checks its window from outside: size, title, files on
 * disk and the way the process ends. A last test does the same kind of check from inside the page,
 * through the harness. Each test makes its own home folder, declared before the program that runs
 * in it, so the program's object is destroyed first. The window tests need a display, a running
 * window manager and the tools the harness helpers call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

// Compared with both the window's title and the page's document.title, so the two have to stay the
// same.
constexpr const char* kTitle = "VEXU Browser Installer";

ChildOptions installer(const TestHome& home) {
    ChildOptions options;
    options.argv = {installer_program().string()};
    options.environment = home.environment();
    return options;
}

// Polls for the program's window; the loop is bounded by `attempts`.
std::vector<std::uint64_t> wait_for_windows(const ChildProcess& child, int attempts = 200) {
    // 200 attempts with 50 ms between them give the window at least ten seconds to appear. An
    // empty result makes the caller's check for exactly one window fail.
    for (int i = 0; i < attempts; ++i) {
        auto windows = find_windows(child.pid(), kTitle);
        if (!windows.empty()) return windows;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

TEST(Window, OneFixedWindowWithItsProfileAndClosingEndsWithZero) {
    TestHome home;
    ChildProcess child(installer(home));
    auto windows = wait_for_windows(child);
    ASSERT_EQ(windows.size(), 1u);

    auto before = window_geometry(windows[0]);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->width, 660);
    EXPECT_EQ(before->height, 400);

    // The window manager must refuse both a resize and a maximize.
    run_command({"xdotool", "windowsize", std::to_string(windows[0]), "900", "700"});
    run_command({"wmctrl", "-i", "-r", std::to_string(windows[0]), "-b", "add,maximized_vert,maximized_horz"});
    // The two commands only ask for a change, which may come later. Measuring at once could find
    // the old size and pass although the window was about to grow.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto after = window_geometry(windows[0]);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->width, 660);
    EXPECT_EQ(after->height, 400);

    auto folder = home.data() / "com.vexu-ui-installer.app";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / ".cookies"));

    // The folder and cookie file are checked before this point, while the program still runs, so
    // they must exist without waiting for a clean exit.
    close_window(windows[0]);
    auto status = child.wait_for_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, 0);
}

TEST(Window, UnwritableLocalDataEndsStartUpBeforeAnyWindow) {
    TestHome home;
    // A file where the folder should be: creating the program's folder fails, for root too.
    auto blocked = home.root() / "not-a-folder";
    std::ofstream(blocked) << "x";
    ChildOptions options = installer(home);
    options.environment = home.environment({"XDG_DATA_HOME=" + blocked.string()});
    ChildProcess child(options);
    auto status = child.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the program kept running";
    // A process ended by a signal has no exit code. An empty code together with SIGABRT therefore
    // tells an abort from an ordinary exit with a failure code.
    EXPECT_FALSE(status->exit_code.has_value());
    EXPECT_EQ(status->signal, SIGABRT);
    EXPECT_TRUE(find_windows(child.pid(), kTitle).empty());
}

TEST(Harness, RunsScriptInThePageAndReadsItsResult) {
    TestHome home;
    Harness harness(home);
    ASSERT_TRUE(harness.wait_for_page());
    // The promise resolves after 10 ms, so "later" is 42 only if the harness waits for the
    // script's asynchronous result.
    auto result = harness.eval(
        "return { title: document.title, href: location.href, width: innerWidth, "
        "height: innerHeight, later: await new Promise((r) => setTimeout(() => r(42), 10)) }");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ((*result)["title"], kTitle);
    EXPECT_EQ((*result)["href"], "page://localhost/index.html");
    EXPECT_EQ((*result)["width"], 660);
    EXPECT_EQ((*result)["height"], 400);
    EXPECT_EQ((*result)["later"], 42);

    // An exception in the page must come back as an error carrying its message, and the program
    // must survive it: the close below still expects exit code 0.
    auto thrown = harness.eval("throw new Error('boom')");
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().message.find("boom"), std::string::npos);

    auto status = harness.close();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, 0);
}

}  // namespace
}  // namespace vexu::testing

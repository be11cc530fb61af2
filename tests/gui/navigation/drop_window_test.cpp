// Real drops onto the window in the middle of a whole installation against the local update server: a file from
// a file manager or a link from a browser, dragged with the pointer from a window of the test's own. The page and
// its running installation must stay as they are, and the installation still end in "Ready!" and exit 0.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/gui/navigation/counting_server.h"
#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

namespace vexu::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
constexpr const char* kReady = "Ready!";
constexpr const char* kError = "Something went wrong, please try again later.";

// The test's drag source: a window of its own that offers one address as a drag.
class DragSource {
public:
    explicit DragSource(const std::string& uri) : child_(options(uri)) {}

    // Its X window id, once it is on the screen; empty when it did not come up.
    std::string window() { return read_line(std::chrono::seconds(10)); }
    // "dropped" or "not dropped" once a drag from it has ended; empty when no drag ended.
    std::string drag_outcome() { return read_line(std::chrono::seconds(10)); }

private:
    static ChildOptions options(const std::string& uri) {
        ChildOptions child;
        child.argv = {VEXU_DRAG_SOURCE_PROGRAM, uri};
        child.pipe_stdin = true;
        child.pipe_stdout = true;
        return child;
    }

    std::string read_line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{child_.stdout_fd(), POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = read(child_.stdout_fd(), buffer, sizeof buffer);
            if (n <= 0) break;
            buffered_.append(buffer, static_cast<std::size_t>(n));
        }
        auto newline = buffered_.find('\n');
        if (newline == std::string::npos) return {};
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
    }

    ChildProcess child_;
    std::string buffered_;
};

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    auto done = run_command(arguments);
    ASSERT_EQ(done.status.exit_code, 0) << arguments[1];
}

struct DropCase {
    const char* name;
    enum class What { File, Link } what;
};

void PrintTo(const DropCase& drop, std::ostream* out) { *out << drop.name; }

// What a replaced document would lose: its address and a value of the test's own. The status line moves on with
// the installation meanwhile and is looked at on its own.
constexpr const char* kState = "return { href: location.href, marker: window.dropMarker ?? null }";
constexpr const char* kStatus = "return document.querySelector('main p.text-sm')?.textContent ?? null";

class DroppingOnTheWindow : public ::testing::TestWithParam<DropCase> {
protected:
    void SetUp() override {
        server_ = std::make_unique<UpdateServerProcess>(UpdateServerOptions{
            VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / "setup.exe", "slow"});
        ASSERT_FALSE(server_->proxy().empty()) << "the update server did not start";
        // A fake wine that only records that it ran, on a PATH of the test's own.
        fs::path bin = home_.root() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "wine") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << wine_mark().string() << "'\n";
        fs::permissions(bin / "wine", fs::perms::owner_all);

        HarnessOptions options;
        options.hold_download = false;
        options.extra_environment = {"HTTPS_PROXY=" + server_->proxy(), "https_proxy=" + server_->proxy(),
                                     "PATH=" + bin.string()};
        harness_ = std::make_unique<Harness>(home_, options);
        ASSERT_TRUE(harness_->wait_for_page());
    }

    json state() {
        auto value = harness_->eval(kState);
        return value ? *value : json(value.error().message);
    }

    fs::path wine_mark() const { return home_.root() / "wine-ran.txt"; }

    // Presses on the source's window, moves the pointer onto the installer's in steps, as a hand would, and
    // lets go over the middle of the page.
    void drag(std::uint64_t source, std::uint64_t target) {
        // Apart, so that neither window covers the other.
        xdotool({"windowmove", "--sync", std::to_string(target), "0", "0"});
        xdotool({"windowmove", "--sync", std::to_string(source), "900", "600"});
        xdotool({"windowactivate", "--sync", std::to_string(source)});
        auto from = window_geometry(source);
        auto to = window_geometry(target);
        ASSERT_TRUE(from && to) << "the windows' places are unknown";
        int from_x = from->x + from->width / 2, from_y = from->y + from->height / 2;
        int to_x = to->x + to->width / 2, to_y = to->y + to->height / 2;
        std::vector<std::string> moves = {"mousemove", std::to_string(from_x), std::to_string(from_y), "mousedown",
                                          "1"};
        constexpr int kSteps = 20;
        for (int step = 1; step <= kSteps; ++step) {
            int x = from_x + (to_x - from_x) * step / kSteps;
            int y = from_y + (to_y - from_y) * step / kSteps;
            moves.insert(moves.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"});
        }
        moves.insert(moves.end(), {"sleep", "0.3", "mouseup", "1"});
        xdotool(moves);
    }

    TestHome home_;
    std::unique_ptr<UpdateServerProcess> server_;
    std::unique_ptr<Harness> harness_;
};

TEST_P(DroppingOnTheWindow, LeavesThePageAndItsInstallationAlone) {
    CountingServer elsewhere;
    ASSERT_GT(elsewhere.port(), 0);
    // The signature check waits for the test, so that the installation is still running when the drop comes.
    ASSERT_TRUE(harness_->eval(R"JS(
      window.dropMarker = 'kept';
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      window.releaseCheck = () => { release(); return true; };
      const internals = window.__HOST_INTERNALS__;
      const invoke = internals.invoke;
      internals.invoke = (command, ...rest) => command === 'plugin:signature|verify'
        ? released.then(() => invoke(command, ...rest))
        : invoke(command, ...rest);
      return true)JS"));
    json before = state();
    ASSERT_EQ(before["marker"], "kept");

    fs::path file = home_.root() / "dropped.html";
    std::ofstream(file) << "<!doctype html><title>dropped</title><p>a dropped file</p>";
    std::string uri =
        GetParam().what == DropCase::What::File ? "file://" + file.string() : elsewhere.address("/dropped-link");
    DragSource source(uri);
    std::string source_window = source.window();
    ASSERT_FALSE(source_window.empty()) << "the drag source did not come up";
    auto installer_window = harness_->window_id();
    ASSERT_TRUE(installer_window) << installer_window.error().message;

    ASSERT_NO_FATAL_FAILURE(drag(std::stoull(source_window), *installer_window));
    // The source hears how the drag ended: a drag that never started would prove nothing.
    EXPECT_EQ(source.drag_outcome(), "not dropped");

    // A drop that got through replaces the document within moments; that is looked for a while.
    json after = before;
    for (int i = 0; i < 50 && after == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = state();
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(elsewhere.all_requests(), 0);

    ASSERT_TRUE(harness_->eval("return window.releaseCheck()"));
    json status;
    for (int i = 0; i < 500; ++i) {
        auto text = harness_->eval(kStatus);
        status = text ? *text : json();
        if (status == kReady || status == kError) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, kReady);
    auto ended = harness_->process().wait_for_exit(std::chrono::seconds(15));
    ASSERT_TRUE(ended.has_value()) << "the program did not end after the installation";
    EXPECT_EQ(ended->exit_code, 0);
    // The fake wine runs detached from the installer and may still be writing its mark.
    for (int i = 0; i < 100 && !fs::exists(wine_mark()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(wine_mark())) << "the setup program was not started";
}

INSTANTIATE_TEST_SUITE_P(DropWindow, DroppingOnTheWindow,
                         ::testing::Values(DropCase{"file", DropCase::What::File},
                                           DropCase{"link", DropCase::What::Link}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::testing

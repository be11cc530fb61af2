// The web process that renders the page can die while the host works for it; that must not leave a window that
// waits for ever.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "tests/gui/robustness/process_figures.h"
#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

namespace vexu::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
constexpr const char* kError = "Something went wrong, please try again later.";

// Sends every web process of program `pid` the signal; false when there was none.
bool signal_web_processes(int pid, int signal) {
    auto renderers = web_processes_of(pid);
    for (int renderer : renderers) ::kill(renderer, signal);
    return !renderers.empty();
}

// Polls `done` every 20 ms, at most `attempts` times.
bool wait_until(const std::function<bool()>& done, int attempts = 500) {
    for (int i = 0; i < attempts; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Renderer : public ::testing::Test {
protected:
    // The program under test, its error output kept in a file, reaching the update server through `proxy`.
    void start(const std::string& proxy) {
        HarnessOptions options;
        options.hold_download = false;
        options.program = with_errors_to(home_, harness_program(), errors());
        options.extra_environment = {"HTTPS_PROXY=" + proxy, "https_proxy=" + proxy};
        harness_ = std::make_unique<Harness>(home_, options);
        ASSERT_TRUE(harness_->wait_for_page());
    }

    fs::path errors() const { return home_.root() / "errors.txt"; }
    fs::path downloaded() const { return home_.tmp() / "vexu-browser.exe"; }
    std::uintmax_t downloaded_bytes() const {
        std::error_code error;
        auto size = fs::file_size(downloaded(), error);
        return error ? 0 : size;
    }

    TestHome home_;
    // Before the program, so that the program, which holds connections to them, goes first.
    std::unique_ptr<UpdateServerProcess> update_server_;
    std::unique_ptr<Harness> harness_;
};

TEST_F(Renderer, KilledMidDownloadEndsTheProgramWithAFailureAndTheReason) {
    update_server_ = std::make_unique<UpdateServerProcess>(UpdateServerOptions{
        VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / "setup.exe", "slow"});
    ASSERT_FALSE(update_server_->proxy().empty()) << "the update server did not start";
    ASSERT_NO_FATAL_FAILURE(start(update_server_->proxy()));
    ASSERT_TRUE(wait_until([&] { return downloaded_bytes() > 0; })) << "the download did not begin";

    ASSERT_TRUE(signal_web_processes(harness_->process().pid(), SIGKILL)) << "no web process was found";

    auto status = harness_->process().wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the program went on without its page";
    ASSERT_TRUE(status->exit_code.has_value()) << "the program was ended by signal " << status->signal.value_or(0);
    EXPECT_NE(*status->exit_code, 0);
    std::string said = read_text(errors());
    EXPECT_NE(said.find("the web process that showed the page crashed"), std::string::npos) << said;
}

}  // namespace
}  // namespace vexu::testing

// The web process that renders the page can die or stop while the host works for it. A dead one must not leave
// a window that waits for ever; a stopped one must not make the host hoard the scripts it cannot take.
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
#include "tests/support/net/connect_proxy.h"
#include "tests/support/net/https_server.h"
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

// Answers the update address with a body far larger than the test waits for, in pieces so small that the
// download sends the page a stream of progress messages; reached through a proxy, as the update server is.
class StreamingUpdateServer {
public:
    StreamingUpdateServer()
        : server_(identity()), proxy_([this](const std::string& host, int port) {
              return host == VEXU_UPDATE_HOST && port == 443 ? server_.port() : 0;
          }) {
        server_.get("/browser/latest", [](const httplib::Request&, httplib::Response& response) {
            static const std::string piece(256, 'v');
            response.set_content_provider(std::size_t(1) << 30, "application/octet-stream",
                                          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              (void)offset;
                                              return sink.write(piece.data(), std::min(length, piece.size()));
                                          });
        });
        server_.start();
        proxy_.start();
    }
    std::string proxy() const { return proxy_.url(); }

private:
    static net::ServerIdentity identity() {
        auto read = net::read_server_identity((kFixtures / "server.pem").string(), (kFixtures / "server.key").string());
        if (!read) {
            std::fprintf(stderr, "cannot read the update server's certificate from %s\n", kFixtures.c_str());
            std::abort();
        }
        return std::move(*read);
    }

    net::HttpsServer server_;
    net::ConnectProxy proxy_;
};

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
    std::unique_ptr<StreamingUpdateServer> streaming_server_;
    std::unique_ptr<Harness> harness_;
};

TEST_F(Renderer, KilledMidDownloadEndsTheProgramWithAFailureAndTheReason) {
    update_server_ = std::make_unique<UpdateServerProcess>(
        UpdateServerOptions{VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / "setup.exe", "slow"});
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

TEST_F(Renderer, StoppedDuringADownloadHoldsTheHostsMemoryAndGoesOnWhenItResumes) {
    streaming_server_ = std::make_unique<StreamingUpdateServer>();
    ASSERT_NO_FATAL_FAILURE(start(streaming_server_->proxy()));
    const int pid = harness_->process().pid();
    ASSERT_TRUE(wait_until([&] { return downloaded_bytes() > (1u << 20); })) << "the download did not get going";

    ASSERT_TRUE(signal_web_processes(pid, SIGSTOP)) << "no web process was found";
    const std::uint64_t stopped_at = resident_kib(pid);
    std::uint64_t highest = stopped_at;
    // About three seconds: less than the test server waits for a client that reads nothing.
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        highest = std::max(highest, resident_kib(pid));
    }
    const std::uintmax_t bytes_while_stopped = downloaded_bytes();
    std::printf("host resident memory: %llu KiB when the renderer stopped, at most %llu KiB in the 3 s after\n",
                static_cast<unsigned long long>(stopped_at), static_cast<unsigned long long>(highest));

    ASSERT_TRUE(signal_web_processes(pid, SIGCONT));
    EXPECT_LT(highest - stopped_at, 16u * 1024) << "the host kept what the stopped page could not take";

    // The page takes its scripts again, the download they held up goes on, and the page still answers.
    EXPECT_TRUE(wait_until([&] { return downloaded_bytes() > bytes_while_stopped; }))
        << "the download did not go on after the renderer resumed";
    auto status = harness_->eval("return document.querySelector('main p.text-sm').textContent");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_NE(*status, kError) << read_text(errors());
}

}  // namespace
}  // namespace vexu::testing

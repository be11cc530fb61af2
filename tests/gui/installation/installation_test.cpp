// The whole installation in the real window, against the local update server: the page downloads the setup
// program through the proxy, has its signature checked, starts it through the command interpreter stand-in
// (which hands it to a fake `wine` that records it), says "Ready!" and ends two seconds later; or it ends in
// the error state with the window left open.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

namespace vexu::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
constexpr const char* kReady = "Ready!";
constexpr const char* kInstalling = "Installing...";
constexpr const char* kError = "Something went wrong, please try again later.";

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct InstallRun {
    std::string answer = "file";
    std::string setup = "setup.exe";
    bool wine_on_path = true;
};

class Installation : public ::testing::Test {
protected:
    void start(const InstallRun& run) {
        server_ = std::make_unique<UpdateServerProcess>(UpdateServerOptions{
            VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / run.setup, run.answer});
        ASSERT_FALSE(server_->proxy().empty()) << "the update server did not start";

        // A PATH of the test's own: a fake wine that records what it was asked to run, or nothing at all.
        fs::path bin = home_.root() / "bin";
        fs::create_directories(bin);
        if (run.wine_on_path) {
            std::ofstream wine(bin / "wine");
            wine << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << wine_mark().string() << "'\n";
            wine.close();
            fs::permissions(bin / "wine", fs::perms::owner_all);
        }
        HarnessOptions options;
        options.hold_download = false;
        options.extra_environment = {"HTTPS_PROXY=" + server_->proxy(), "https_proxy=" + server_->proxy(),
                                     "PATH=" + bin.string()};
        harness_ = std::make_unique<Harness>(home_, options);
        ASSERT_TRUE(harness_->wait_for_page());
    }

    // What the page reported as the reason of its failure (the flow writes it to the console).
    std::string page_errors() {
        auto errors = harness_->eval("return window.pageErrors ?? []");
        return errors ? errors->dump() : errors.error().message;
    }

    fs::path wine_mark() const { return home_.root() / "wine-ran.txt"; }
    fs::path downloaded() const { return home_.tmp() / "vexu-browser.exe"; }

    std::string status() {
        auto text = harness_->eval("return document.querySelector('main p.text-sm').textContent");
        return text && text->is_string() ? text->get<std::string>() : "";
    }

    // Polls the page until `done` holds for what `body` returns; bounded by `attempts`.
    json wait_in_page(const std::string& body, const std::function<bool(const json&)>& done, int attempts = 300) {
        json value;
        for (int i = 0; i < attempts; ++i) {
            auto result = harness_->eval(body);
            if (result) {
                value = *result;
                if (done(value)) return value;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return value;
    }

    std::string wait_for_status(const std::string& wanted) {
        return wait_in_page("return document.querySelector('main p.text-sm').textContent",
                            [&](const json& v) { return v == wanted || v == kError; })
            .get<std::string>();
    }

    void screenshot(const std::string& name) {
        ASSERT_TRUE(harness_->snapshot(fs::path(VEXU_SCREENSHOT_FOLDER) / name));
    }

    TestHome home_;
    std::unique_ptr<UpdateServerProcess> server_;
    std::unique_ptr<Harness> harness_;
};

TEST_F(Installation, RunsToReadyStartsTheSetupProgramAndEndsTwoSecondsLater) {
    ASSERT_NO_FATAL_FAILURE(start({.answer = "slow"}));

    // Marks each status change with its wall-clock time, and holds the signature check for a moment so that
    // the installing state can be seen; the check itself still runs and decides.
    ASSERT_TRUE(harness_->eval(R"JS(
      window.statusTimes = [];
      const line = document.querySelector('main p.text-sm');
      new MutationObserver(() => window.statusTimes.push([line.textContent, performance.timeOrigin + performance.now()]))
        .observe(line, { childList: true, characterData: true, subtree: true });
      const internals = window.__HOST_INTERNALS__;
      const invoke = internals.invoke;
      internals.invoke = (command, ...rest) => command === 'plugin:signature|verify'
        ? new Promise((resolve) => setTimeout(resolve, 1500)).then(() => invoke(command, ...rest))
        : invoke(command, ...rest);
      return true)JS"));

    auto width = wait_in_page(
        "const fill = document.querySelector('main .bg-\\\\[\\\\#5abdff\\\\].h-full');"
        "return fill ? fill.getBoundingClientRect().width / 3 : null",  // drawn, in per cent of the 300 px track
        [](const json& v) { return v.is_number() && v.get<double>() > 5 && v.get<double>() < 95; });
    ASSERT_TRUE(width.is_number()) << "no partly filled bar was seen";
    screenshot("installation-downloading.png");

    ASSERT_EQ(wait_for_status(kInstalling), kInstalling) << page_errors();
    auto stripe = harness_->eval("return !!document.querySelector('main .bg-repeat-x')");
    EXPECT_EQ(*stripe, true);
    screenshot("installation-installing.png");

    ASSERT_EQ(wait_for_status(kReady), kReady) << page_errors();
    screenshot("installation-ready.png");
    auto times = harness_->eval("return window.statusTimes");
    ASSERT_TRUE(times);

    auto status = harness_->process().wait_for_exit(std::chrono::seconds(15));
    double ended = now_ms();
    ASSERT_TRUE(status.has_value()) << "the program did not end after Ready!";
    EXPECT_EQ(status->exit_code, 0);
    double ready_at = 0;
    for (const auto& change : *times)
        if (change[0] == kReady) ready_at = change[1].get<double>();
    ASSERT_GT(ready_at, 0);
    // The exit request leaves 2000 ms after Ready! and the process is seen ending a little later.
    EXPECT_GE(ended - ready_at, 2000 - 10);
    EXPECT_LT(ended - ready_at, 6000);

    EXPECT_EQ(read_file(downloaded()), read_file(kFixtures / "setup.exe"));
    std::string wine;
    for (int i = 0; i < 100 && wine.empty(); ++i) {
        wine = read_file(wine_mark());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(wine, downloaded().string() + "\n");
    auto campaign = home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software" / "Vexu" / "campaign";
    EXPECT_TRUE(fs::is_regular_file(campaign));
}

struct FailureCase {
    const char* name;
    InstallRun run;
    const char* reason;  // in the error the page reports
    enum class File { None, Partial, Whole } file;

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class InstallationFailure : public Installation, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallationFailure, EndsInTheErrorStateWithTheWindowOpenAndNothingStarted) {
    const FailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.run));
    ASSERT_EQ(wait_for_status(kReady), kError);
    EXPECT_NE(page_errors().find(c.reason), std::string::npos) << page_errors();
    auto colour = harness_->eval("return getComputedStyle(document.querySelector('main p.text-sm')).color");
    EXPECT_EQ(*colour, "rgb(255, 0, 0)");
    auto track = harness_->eval("return document.querySelector('main .rounded-full').children.length");
    EXPECT_EQ(*track, 0);
    if (std::string(c.name) == "not_found") screenshot("installation-error.png");

    // The window stays open: nothing asks the program to end.
    EXPECT_FALSE(harness_->process().wait_for_exit(std::chrono::milliseconds(2500)).has_value());
    EXPECT_EQ(status(), kError);
    EXPECT_FALSE(fs::exists(wine_mark()));

    std::string setup = read_file(kFixtures / c.run.setup);
    switch (c.file) {
        case FailureCase::File::None: EXPECT_FALSE(fs::exists(downloaded())); break;
        case FailureCase::File::Partial: {
            ASSERT_TRUE(fs::exists(downloaded()));
            auto size = fs::file_size(downloaded());
            EXPECT_GT(size, 0u);
            EXPECT_LT(size, setup.size());
            break;
        }
        case FailureCase::File::Whole: EXPECT_EQ(read_file(downloaded()), setup); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationFailure,
    ::testing::Values(
        FailureCase{"not_found", {.answer = "404"}, "request failed with status code 404: Not Found",
                    FailureCase::File::None},
        FailureCase{"cut_mid_body", {.answer = "cut"}, "request or response body error", FailureCase::File::Partial},
        FailureCase{"unsigned", {.setup = "unsigned.exe"}, "is not signed", FailureCase::File::Whole},
        FailureCase{"tampered", {.setup = "tampered.exe"}, "does not match", FailureCase::File::Whole},
        FailureCase{"other_publisher", {.setup = "other-publisher.exe"}, "not by the expected publisher",
                    FailureCase::File::Whole},
        FailureCase{"setup_program_not_started", {.wine_on_path = false}, "did not start (exit code",
                    FailureCase::File::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::testing

// The whole installation in the real window, against the local update server: the page downloads the setup
// program through the proxy, has its signature checked, starts it through the command interpreter stand-in
// (which hands it to a fake `wine` that records it), says "Ready!" and ends two seconds later; or it ends in
// the error state with the window left open.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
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
    // Leaves something at the download's path before the installer starts, as another user of the machine could.
    std::function<void(const fs::path& download, const fs::path& victim)> plant = nullptr;
};

// Another user's id: root may give files away to it.
constexpr uid_t kOtherUser = 65534;

// The peak resident memory of a running process, in KiB.
std::uint64_t peak_memory_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

class Installation : public ::testing::Test {
protected:
    void start(const InstallRun& run) {
        server_ = std::make_unique<UpdateServerProcess>(UpdateServerOptions{
            VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / run.setup, run.answer});
        ASSERT_FALSE(server_->proxy().empty()) << "the update server did not start";

        // A PATH of the test's own: a fake wine that records what it was asked to run, or nothing at all.
        // It also lists the descriptors it was started with, which must hold nothing of the installer's.
        fs::path bin = home_.root() / "bin";
        fs::create_directories(bin);
        if (run.wine_on_path) {
            std::ofstream wine(bin / "wine");
            wine << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << wine_mark().string() << "'\n"
                 << "exec /bin/ls -l /proc/self/fd > '" << wine_descriptors().string() << "'\n";
            wine.close();
            fs::permissions(bin / "wine", fs::perms::owner_all);
        }
        if (run.plant) {
            // A shared temporary folder, as /tmp is: anyone may add to it, no one may remove another's files.
            fs::permissions(home_.tmp(), fs::perms::all | fs::perms::sticky_bit);
            run.plant(downloaded(), victim());
            // Run as root, the test hands what it planted to another user, as if that user had planted it.
            if (::geteuid() == 0) {
                ASSERT_EQ(::lchown(downloaded().c_str(), kOtherUser, kOtherUser), 0);
            }
        }
        harness_ = std::make_unique<Harness>(home_, harness_options());
        ASSERT_TRUE(harness_->wait_for_page());
    }

    // Through the update server, with the test's own PATH; `tmp` is the temporary folder the program uses.
    HarnessOptions harness_options(const fs::path& tmp = {}) const {
        HarnessOptions options;
        options.hold_download = false;
        options.extra_environment = {"HTTPS_PROXY=" + server_->proxy(), "https_proxy=" + server_->proxy(),
                                     "PATH=" + (home_.root() / "bin").string()};
        if (!tmp.empty()) options.extra_environment.push_back("TMPDIR=" + tmp.string());
        return options;
    }

    // What the page reported as the reason of its failure (the flow writes it to the console).
    std::string page_errors(Harness* harness = nullptr) {
        auto errors = (harness ? harness : harness_.get())->eval("return window.pageErrors ?? []");
        return errors ? errors->dump() : errors.error().message;
    }

    fs::path wine_mark() const { return home_.root() / "wine-ran.txt"; }
    fs::path wine_descriptors() const { return home_.root() / "wine-descriptors.txt"; }
    // A file of the installing user's that a planted link could make the download overwrite.
    fs::path victim() const { return home_.home() / ".profile"; }
    fs::path downloaded() const { return home_.tmp() / "vexu-browser.exe"; }

    std::string status() {
        auto text = harness_->eval("return document.querySelector('main p.text-sm').textContent");
        return text && text->is_string() ? text->get<std::string>() : "";
    }

    // Polls the page until `done` holds for what `body` returns; bounded by `attempts`.
    json wait_in_page(const std::string& body, const std::function<bool(const json&)>& done, int attempts = 300,
                      Harness* harness = nullptr) {
        json value;
        for (int i = 0; i < attempts; ++i) {
            auto result = (harness ? harness : harness_.get())->eval(body);
            if (result) {
                value = *result;
                if (done(value)) return value;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return value;
    }

    std::string wait_for_status(const std::string& wanted, Harness* harness = nullptr) {
        return wait_in_page(
                   "return document.querySelector('main p.text-sm').textContent",
                   [&](const json& v) { return v == wanted || v == kError; }, 300, harness)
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
      // Each state brings a status line of its own, so the column that holds it is watched.
      const line = () => document.querySelector('main p.text-sm');
      const mark = () => window.statusTimes.push([line().textContent, performance.timeOrigin + performance.now()]);
      new MutationObserver(mark).observe(line().parentElement, { childList: true, characterData: true, subtree: true });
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
    // What the fake wine holds when it lists its descriptors: the null device it was started with, the listing's
    // own output, and the folder being listed. Anything else came from the installer.
    std::string listing;
    for (int i = 0; i < 100 && listing.find(" 2 -> ") == std::string::npos; ++i) {
        listing = read_file(wine_descriptors());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::istringstream descriptors(listing);
    int listed = 0;
    for (std::string line; std::getline(descriptors, line);) {
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        ++listed;
        std::string target = line.substr(arrow + 4);
        EXPECT_TRUE(target == "/dev/null" || target == wine_descriptors().string() || target.starts_with("/proc/") ||
                    target == (home_.root() / "bin" / "wine").string())
            << "the setup program holds a descriptor of the installer's: " << line;
    }
    EXPECT_GE(listed, 3) << listing;
    auto campaign = home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software" / "Vexu" / "campaign";
    EXPECT_TRUE(fs::is_regular_file(campaign));
}

struct FailureCase {
    const char* name;
    InstallRun run;
    const char* reason;  // in the error the page reports
    // Untouched: what was planted at the path is as it was, and so is the file a planted link points at.
    enum class File { None, Partial, Whole, Untouched } file;

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class InstallationFailure : public Installation, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallationFailure, EndsInTheErrorStateWithTheWindowOpenAndNothingStarted) {
    const FailureCase& c = GetParam();
    std::ofstream(victim()) << "the user's own file";
    ASSERT_NO_FATAL_FAILURE(start(c.run));
    struct stat planted {};
    const bool was_planted = ::lstat(downloaded().c_str(), &planted) == 0;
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
        case FailureCase::File::Untouched: {
            ASSERT_TRUE(was_planted);
            struct stat now {};
            ASSERT_EQ(::lstat(downloaded().c_str(), &now), 0);
            EXPECT_EQ(now.st_mode, planted.st_mode);
            EXPECT_EQ(now.st_size, planted.st_size);
            EXPECT_EQ(read_file(victim()), "the user's own file");
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationFailure,
    ::testing::Values(
        FailureCase{
            "not_found", {.answer = "404"}, "request failed with status code 404: Not Found", FailureCase::File::None},
        FailureCase{"cut_mid_body", {.answer = "cut"}, "request or response body error", FailureCase::File::Partial},
        FailureCase{"unsigned", {.setup = "unsigned.exe"}, "is not signed", FailureCase::File::Whole},
        FailureCase{"tampered", {.setup = "tampered.exe"}, "does not match", FailureCase::File::Whole},
        FailureCase{"other_publisher",
                    {.setup = "other-publisher.exe"},
                    "not by the expected publisher",
                    FailureCase::File::Whole},
        FailureCase{
            "setup_program_not_started", {.wine_on_path = false}, "did not start (exit code", FailureCase::File::Whole},
        // What another user of a shared temporary folder could leave at the path. Which reason the refusal
        // gives depends on the system's protection of such folders; each names the path and says why.
        FailureCase{"planted_writable_file",
                    {.plant =
                         [](const fs::path& path, const fs::path&) {
                             std::ofstream(path) << "planted";
                             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::group_write |
                                                       fs::perms::others_read | fs::perms::others_write);
                         }},
                    "refusing to write",
                    FailureCase::File::Untouched},
        FailureCase{"planted_link",
                    {.plant = [](const fs::path& path, const fs::path& victim) { fs::create_symlink(victim, path); }},
                    "refusing to write",
                    FailureCase::File::Untouched},
        FailureCase{"planted_named_pipe",
                    {.plant = [](const fs::path& path, const fs::path&) { ::mkfifo(path.c_str(), 0666); }},
                    "refusing to write",
                    FailureCase::File::Untouched}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process, such as a second user's, puts another file at the name between the signature check and the
// start: the start refuses it and nothing runs.
TEST_F(Installation, AFileSwappedAfterItsCheckIsNotStarted) {
    // The download is slow, so that the hook below is in place before the page asks for the check: a small
    // download on loopback is checked, started and done before a test's script can reach the page.
    ASSERT_NO_FATAL_FAILURE(start({.answer = "slow"}));
    ASSERT_TRUE(harness_->eval(R"JS(
      window.verified = false;
      window.swapped = false;
      const internals = window.__HOST_INTERNALS__;
      const invoke = internals.invoke;
      internals.invoke = (command, ...rest) => command === 'plugin:signature|verify'
        ? invoke(command, ...rest).then(async (answer) => {
            window.verified = true;
            for (let i = 0; i < 500 && !window.swapped; ++i) await new Promise((go) => setTimeout(go, 20));
            return answer;
          })
        : invoke(command, ...rest);
      return true)JS"));
    ASSERT_EQ(wait_in_page("return window.verified", [](const json& v) { return v == true; }), true) << page_errors();
    fs::copy_file(kFixtures / "unsigned.exe", home_.tmp() / "swap.exe");
    fs::rename(home_.tmp() / "swap.exe", downloaded());
    ASSERT_TRUE(harness_->eval("window.swapped = true; return true"));

    ASSERT_EQ(wait_for_status(kReady), kError);
    EXPECT_NE(page_errors().find("is no longer the file whose signature was verified"), std::string::npos)
        << page_errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(wine_mark()));
}

// A second installer started while the first is downloading to the same temporary folder fails at once and
// leaves the first one's file alone.
TEST_F(Installation, ASecondInstallerAtTheSamePathFailsAndTheFirstFinishes) {
    ASSERT_NO_FATAL_FAILURE(start({.answer = "slow"}));
    // The first one waits before it starts the setup program until the second has had its say, so that it still
    // holds the file however slowly the second one's window comes up.
    ASSERT_TRUE(harness_->eval(R"JS(
      window.released = false;
      const internals = window.__HOST_INTERNALS__;
      const invoke = internals.invoke;
      internals.invoke = async (command, ...rest) => {
        if (command === 'plugin:shell|execute')
          for (let i = 0; i < 1500 && !window.released; ++i) await new Promise((go) => setTimeout(go, 20));
        return invoke(command, ...rest);
      };
      return true)JS"));
    // The second starts once the first one holds the file: its download is under way, or already done and the
    // page is installing (under a heavy load the whole download can pass before the first look).
    auto holding = wait_in_page(
        "const fill = document.querySelector('main .bg-\\\\[\\\\#5abdff\\\\].h-full');"
        "const line = document.querySelector('main p.text-sm');"
        "return (fill !== null && fill.getBoundingClientRect().width > 0) ||"
        "  (line !== null && line.textContent === 'Installing...')",
        [](const json& v) { return v == true; });
    ASSERT_EQ(holding, true) << "the first installer's download was not seen";
    TestHome second_home;
    Harness second(second_home, harness_options(home_.tmp()));
    ASSERT_TRUE(second.wait_for_page());

    EXPECT_EQ(wait_for_status(kReady, &second), kError);
    EXPECT_NE(page_errors(&second).find("another installer is using it"), std::string::npos) << page_errors(&second);
    ASSERT_TRUE(harness_->eval("window.released = true; return true"));
    ASSERT_EQ(wait_for_status(kReady), kReady) << page_errors();
    auto status = harness_->process().wait_for_exit(std::chrono::seconds(15));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exit_code, 0);
    EXPECT_EQ(read_file(downloaded()), read_file(kFixtures / "setup.exe"));
}

// An error page that never ends costs the host no more than its first 64 KiB.
TEST_F(Installation, AnEndlessErrorPageEndsInTheErrorStateWithMemoryFlat) {
    ASSERT_NO_FATAL_FAILURE(start({.answer = "endless-404"}));
    const std::uint64_t before = peak_memory_kib(harness_->process().pid());
    ASSERT_EQ(wait_for_status(kReady), kError);
    EXPECT_NE(page_errors().find("request failed with status code 404: xxxx"), std::string::npos)
        << page_errors().substr(0, 200);
    const std::uint64_t after = peak_memory_kib(harness_->process().pid());
    std::cout << "peak memory before the download " << before << " KiB, after " << after << " KiB\n";
    // The server sends 1 GiB unless the host stops reading; what is kept must be nowhere near that.
    EXPECT_LT(after, before + 64 * 1024);
    EXPECT_FALSE(fs::exists(downloaded()));
}

}  // namespace
}  // namespace vexu::testing

// The whole installation of a 100 MiB setup program over loopback: the real installer program, started with a
// fresh home, a fake `wine` on PATH and HTTPS_PROXY pointing at the local update server, timed from its start
// to the moment the setup program was started, and to its own end less the fixed 2000 ms it waits after
// "Ready!". The reference, in the same run and through the same proxy: the curl command line downloading the
// same file followed by `osslsigncode verify`. The same pair is also timed for the small setup program, so that
// what the installer spends whatever the size (its window and page starting) can be told apart from what the
// 100 MiB cost. Runs are interleaved so that a slow moment of the machine hits both alike; medians are printed.
//
//   vexu_install_bench [RUNS]   (default 7, at least 5)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

extern char** environ;

namespace {

using namespace vexu::testing;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
constexpr double kExitWaitMs = 2000;  // the page asks to end this long after "Ready!"

// Milliseconds since the epoch: the clock the fake wine's mark is written in.
double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct InstallTimes {
    double setup_started_ms;  // start to the fake wine running
    double ended_ms;          // start to the program's end, less the fixed wait
};

// The fake wine writes the wall-clock moment it ran, in seconds (bash's own clock, so no other program is
// needed on the test's PATH); the decimal mark follows the locale.
std::optional<double> read_mark(const fs::path& mark) {
    std::ifstream in(mark);
    std::string text;
    if (!std::getline(in, text) || text.empty()) return std::nullopt;
    std::replace(text.begin(), text.end(), ',', '.');
    return std::stod(text) * 1000;
}

std::optional<InstallTimes> run_installer(const std::string& proxy, const fs::path& setup) {
    TestHome home;
    fs::path bin = home.root() / "bin";
    fs::path mark = home.root() / "wine-ran.txt";
    fs::create_directories(bin);
    {
        std::ofstream wine(bin / "wine");
        wine << "#!/bin/bash\necho \"$EPOCHREALTIME\" > '" << mark.string() << "'\n";
    }
    fs::permissions(bin / "wine", fs::perms::owner_all);

    ChildOptions options;
    options.argv = {installer_program().string()};
    options.environment =
        home.environment({"HTTPS_PROXY=" + proxy, "https_proxy=" + proxy, "PATH=" + bin.string()});
    double started = now_ms();
    ChildProcess installer(options);
    std::optional<ChildStatus> status;
    // Polled every millisecond so that the end is seen when it happens; bounded at two minutes.
    for (int i = 0; i < 120000 && !status; ++i) {
        status = installer.wait_for_exit(std::chrono::milliseconds(0));
        if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double ended = now_ms();
    if (!status || status->exit_code != 0) {
        std::fprintf(stderr, "the installer did not end with code 0\n");
        return std::nullopt;
    }
    std::error_code error;
    if (fs::file_size(home.tmp() / "vexu-browser.exe", error) != fs::file_size(setup)) {
        std::fprintf(stderr, "the installer did not download the whole setup program\n");
        return std::nullopt;
    }
    auto ran = read_mark(mark);
    if (!ran) {
        std::fprintf(stderr, "the setup program was not started\n");
        return std::nullopt;
    }
    return InstallTimes{*ran - started, ended - started - kExitWaitMs};
}

// Runs a command-line tool to its end with its output thrown away, waiting for it without polling so that the
// reference is not timed coarser than the installer; its exit code, or -1 when it could not run or was killed.
int run_tool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// curl through the proxy into a file, then osslsigncode on that file; the milliseconds both took.
std::optional<double> run_reference(const std::string& proxy, const fs::path& folder) {
    fs::path file = folder / "curl.exe";
    fs::path root = kFixtures / "root.pem";
    std::string url = std::string("https://") + VEXU_UPDATE_HOST + "/browser/latest?os=win";
    auto started = std::chrono::steady_clock::now();
    int curl = run_tool({"curl", "-sS", "--proxy", proxy, "--cacert", root.string(), "-o", file.string(), url});
    int verify = curl == 0 ? run_tool({"osslsigncode", "verify", "-CAfile", root.string(), "-in", file.string()}) : -1;
    double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    fs::remove(file);
    if (curl != 0 || verify != 0) {
        std::fprintf(stderr, "the reference failed (curl %d, osslsigncode %d)\n", curl, verify);
        return std::nullopt;
    }
    return took;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The figures of one setup program, over all runs.
struct Series {
    fs::path setup;
    std::unique_ptr<UpdateServerProcess> server;
    std::vector<double> setup_started, ended, reference;

    bool run_once(const fs::path& folder) {
        auto install = run_installer(server->proxy(), setup);
        auto reference_ms = run_reference(server->proxy(), folder);
        if (!install || !reference_ms) return false;
        setup_started.push_back(install->setup_started_ms);
        ended.push_back(install->ended_ms);
        reference.push_back(*reference_ms);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    std::vector<Series> series(2);
    series[0].setup = kFixtures / "big.exe";
    series[1].setup = kFixtures / "setup.exe";
    if (!fs::exists(series[0].setup)) {
        std::fprintf(stderr, "no %s: make the fixtures with VEXU_BIG_SETUP=1\n", series[0].setup.c_str());
        return 1;
    }
    for (auto& s : series) {
        s.server = std::make_unique<UpdateServerProcess>(
            UpdateServerOptions{VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, s.setup});
        if (s.server->proxy().empty()) {
            std::fprintf(stderr, "the update server did not start\n");
            return 1;
        }
    }
    TestHome scratch;
    for (int i = 0; i < runs; ++i)
        for (auto& s : series)
            if (!s.run_once(scratch.tmp())) {
                std::fprintf(stderr, "run %d failed\n", i + 1);
                return 1;
            }

    std::printf("whole installation over loopback, median of %d interleaved runs\n", runs);
    for (const auto& s : series) {
        double started = median(s.setup_started), ended = median(s.ended), reference = median(s.reference);
        auto bytes = static_cast<std::uintmax_t>(fs::file_size(s.setup));
        std::printf("%s (%ju bytes)\n", s.setup.filename().c_str(), bytes);
        std::printf("  installer, start to setup program started  %8.1f ms\n", started);
        std::printf("  installer, start to end less the 2000 ms   %8.1f ms\n", ended);
        std::printf("  curl + osslsigncode verify                 %8.1f ms\n", reference);
        std::printf("  ratio (setup program started / reference)  %8.3f%s\n", started / reference,
                    &s == &series[0] ? "  (target <= 1.2)" : "");
    }
    double installer_cost = median(series[0].setup_started) - median(series[1].setup_started);
    double reference_cost = median(series[0].reference) - median(series[1].reference);
    std::printf("what the 100 MiB add: installer %.1f ms, reference %.1f ms, ratio %.3f\n", installer_cost,
                reference_cost, installer_cost / reference_cost);
    return 0;
}

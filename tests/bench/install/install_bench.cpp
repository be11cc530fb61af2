// The whole installation of a 100 MiB setup program over loopback: the program (its test twin, which answers
// the page's first-script mark), started with a fresh home, a fake `wine` on PATH and HTTPS_PROXY pointing at
// the local update server, timed from its start to the page's first script, to the moment the setup program was
// started, and to its own end less the fixed 2000 ms it waits after "Ready!". The reference, in the same run and
// through the same proxy: the curl command line downloading the same file followed by `osslsigncode verify`.
//
// Two ratios are printed. The installation itself, from the page's first script (where its sequence begins) to
// the setup program started, is the work the reference also does. From the program's start it also holds the
// window and web view starting, which the reference never pays and which the start-up benchmark measures
// against a minimal WebKitGTK program. The same is timed for the small setup program, so that what the size
// costs can be told apart. Runs are interleaved so that a slow moment of the machine hits both alike; medians
// are printed.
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
#include <utility>
#include <vector>

#include "tests/bench/first_script.h"
#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

extern char** environ;

namespace {

using namespace vexu::testing;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
constexpr double kExitWaitMs = 2000;  // the page asks to end this long after "Ready!"

struct InstallTimes {
    double first_script_ms;   // start to the page's first script
    double setup_started_ms;  // start to the fake wine running
    double ended_ms;          // start to the program's end, less the fixed wait
    // Where the installation itself went, in the order it happened: (what, milliseconds).
    std::vector<std::pair<std::string, double>> phases;
};

// The phases of one installation from the twin's record of the page's commands (window.commandTimes): from
// the first script to the first command (and to the first frame drawn, the paint entry), each command from sent
// to settled (the download split at its first progress message), the page's own time between commands, and from
// the execute command sent to the setup program running. All times are milliseconds since the epoch.
std::vector<std::pair<std::string, double>> phases_of(const nlohmann::json& record, double first_script,
                                                      double setup_started) {
    std::vector<std::pair<std::string, double>> phases;
    if (!record.is_object() || !record["times"].is_array() || record["times"].empty()) return phases;
    double origin = record["origin"].get<double>();
    auto at = [&](const nlohmann::json& value) { return value.is_number() ? origin + value.get<double>() : 0.0; };
    const auto& times = record["times"];
    phases.emplace_back("first script to the first command", at(times[0]["sent"]) - first_script);
    // Not a phase of its own: the sequence starts as the first render is committed, so the first frame is drawn
    // while the first commands travel.
    if (record["firstFrame"].is_number())
        phases.emplace_back("(first script to the first frame drawn, meanwhile)",
                            at(record["firstFrame"]) - first_script);
    double between = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto& command = times[i];
        std::string name = command["command"].get<std::string>();
        name = name.substr(name.find(':') + 1);
        double sent = at(command["sent"]), settled = at(command["settled"]);
        if (i > 0) between += sent - at(times[i - 1]["settled"]);
        if (name == "shell|execute") {
            phases.emplace_back(name + ", sent to the setup program running", setup_started - sent);
            continue;
        }
        if (command["firstMessage"].is_number()) {
            double first = at(command["firstMessage"]);
            phases.emplace_back(name + ", sent to its first progress message", first - sent);
            phases.emplace_back(name + ", first progress message to its answer", settled - first);
        } else {
            phases.emplace_back(name + ", sent to its answer", settled - sent);
        }
    }
    phases.emplace_back("the page between commands", between);
    return phases;
}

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

    HarnessOptions options;
    options.hold_download = false;
    options.extra_environment = {"HTTPS_PROXY=" + proxy, "https_proxy=" + proxy, "PATH=" + bin.string()};
    double started = epoch_ms();
    Harness harness(home, options);
    // Polled every millisecond so that each moment is seen when it happens; each wait is bounded at two minutes.
    std::optional<double> ran;
    std::optional<ChildStatus> status;
    for (int i = 0; i < 120000 && !ran && !status; ++i) {
        ran = read_mark(mark);
        if (!ran) status = harness.process().wait_for_exit(std::chrono::milliseconds(0));
        if (!ran && !status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ran) {
        std::fprintf(stderr, "the setup program was not started\n");
        return std::nullopt;
    }
    // The page is still open for two seconds after "Ready!".
    auto first_script = harness.eval(kFirstScriptMark);
    auto commands = harness.eval(
        "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
        "return { origin: performance.timeOrigin, times: window.commandTimes, firstFrame: paint && paint.startTime };");
    for (int i = 0; i < 120000 && !status; ++i) {
        status = harness.process().wait_for_exit(std::chrono::milliseconds(0));
        if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double ended = epoch_ms();
    if (!status || status->exit_code != 0) {
        std::fprintf(stderr, "the installer did not end with code 0\n");
        return std::nullopt;
    }
    if (!first_script || !first_script->is_number()) {
        std::fprintf(stderr, "the page's first-script mark could not be read\n");
        return std::nullopt;
    }
    std::error_code error;
    if (fs::file_size(home.tmp() / "vexu-browser.exe", error) != fs::file_size(setup)) {
        std::fprintf(stderr, "the installer did not download the whole setup program\n");
        return std::nullopt;
    }
    return InstallTimes{first_script->get<double>() - started, *ran - started, ended - started - kExitWaitMs,
                        phases_of(commands ? *commands : nlohmann::json(), first_script->get<double>(), *ran)};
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
    std::vector<double> first_script, installation, setup_started, ended, reference;
    std::vector<std::string> phase_names;
    std::vector<std::vector<double>> phases;

    bool run_once(const fs::path& folder) {
        auto install = run_installer(server->proxy(), setup);
        auto reference_ms = run_reference(server->proxy(), folder);
        if (!install || !reference_ms) return false;
        first_script.push_back(install->first_script_ms);
        installation.push_back(install->setup_started_ms - install->first_script_ms);
        setup_started.push_back(install->setup_started_ms);
        ended.push_back(install->ended_ms);
        reference.push_back(*reference_ms);
        if (phase_names.empty())
            for (const auto& [name, ms] : install->phases) phase_names.push_back(name);
        phases.resize(phase_names.size());
        for (std::size_t i = 0; i < phase_names.size() && i < install->phases.size(); ++i)
            if (install->phases[i].first == phase_names[i]) phases[i].push_back(install->phases[i].second);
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
        double first = median(s.first_script), installation = median(s.installation);
        double started = median(s.setup_started), ended = median(s.ended), reference = median(s.reference);
        bool big = &s == &series[0];
        auto bytes = static_cast<std::uintmax_t>(fs::file_size(s.setup));
        std::printf("%s (%ju bytes)\n", s.setup.filename().c_str(), bytes);
        std::printf("  installer, start to the page's first script         %8.1f ms\n", first);
        std::printf("  installer, first script to setup program started    %8.1f ms\n", installation);
        std::printf("  installer, start to setup program started           %8.1f ms\n", started);
        std::printf("  installer, start to end less the 2000 ms            %8.1f ms\n", ended);
        std::printf("  curl + osslsigncode verify                          %8.1f ms\n", reference);
        std::printf("  ratio, the installation itself / reference          %8.3f%s\n", installation / reference,
                    big ? "  (target <= 1.0)" : "  (target <= 1.3)");
        std::printf("  ratio, with the window starting / reference         %8.3f\n", started / reference);
        std::printf("  where the installation itself goes, medians:\n");
        for (std::size_t i = 0; i < s.phase_names.size(); ++i)
            if (!s.phases[i].empty())
                std::printf("    %-58s %8.1f ms\n", s.phase_names[i].c_str(), median(s.phases[i]));
    }
    double installer_cost = median(series[0].setup_started) - median(series[1].setup_started);
    double reference_cost = median(series[0].reference) - median(series[1].reference);
    std::printf("what the 100 MiB add: installer %.1f ms, reference %.1f ms, ratio %.3f\n", installer_cost,
                reference_cost, installer_cost / reference_cost);
    return 0;
}

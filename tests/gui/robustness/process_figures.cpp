/*
 * Reads memory figures and parent links of running processes from the text files under /proc, and
 * writes a small start script for a program under test. A process that ends while it is being
 * looked at is a normal case here: its files read as empty, and the figures and parents taken from
 * them become 0. The search for web processes first collects the parents of the processes it finds
 * and then climbs that table, so it goes by one picture instead of asking /proc again at each
 * step.
 */
#include "tests/gui/robustness/process_figures.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace vexu::testing {
namespace fs = std::filesystem;

namespace {

// A line such as "VmRSS:   1234 kB" gives 1234, because stoull skips the blanks before the number
// and stops at the unit. The field must include its colon.
std::uint64_t status_kib(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
    return 0;
}

}  // namespace

std::uint64_t resident_kib(int pid) { return status_kib(pid, "VmRSS:"); }

std::uint64_t peak_resident_kib(int pid) { return status_kib(pid, "VmHWM:"); }

// If the process ends between two readings, the later one is 0 and so is the result.
std::uint64_t lasting_resident_kib(int pid) {
    std::uint64_t least = resident_kib(pid);
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        least = std::min(least, resident_kib(pid));
    }
    return least;
}

namespace {

// The parent of `pid` as /proc gives it; 0 when it is gone. The process name in parentheses may hold spaces,
// so the fields are read after its closing parenthesis.
int parent_of(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis is the one that counts, since the name may hold some itself: "12 (a) b)
    // S 7" leaves " S 7", so the parent is 7.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    return parent;
}

}  // namespace

// With `pid` 10, a process 30 whose parent is 20, itself a child of 10, is reached in two steps.
// The climb starts at the parent, so `pid` itself is not counted.
std::vector<int> web_processes_of(int pid) {
    std::map<int, int> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int child = std::stoi(name);
        parents[child] = parent_of(child);
    }
    std::vector<int> found;
    for (const auto& [child, parent] : parents) {
        bool descends = false;
        // Bounded by the number of processes, so a table that changed while it was read cannot loop.
        int at = parent;
        for (std::size_t steps = 0; at > 1 && steps < parents.size() && !descends; ++steps) {
            descends = at == pid;
            auto up = parents.find(at);
            at = up != parents.end() ? up->second : 0;
        }
        if (!descends) continue;
        if (read_text("/proc/" + std::to_string(child) + "/cmdline").find("WebKitWebProcess") != std::string::npos)
            found.push_back(child);
    }
    return found;
}

fs::path with_errors_to(const TestHome& home, const fs::path& program, const fs::path& errors) {
    fs::path wrapper = home.root() / "errors-to-file";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable. The exec replaces the shell, which is what keeps the process id.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << program.string() << "' 2>>'" << errors.string() << "'\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper;
}

// Reads until the end instead of asking for the size, because files under /proc report a size of
// 0. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace vexu::testing

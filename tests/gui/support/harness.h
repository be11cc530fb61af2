#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tests/gui/support/silent_proxy.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace vexu::testing {

// Where the build put the programs under test.
std::filesystem::path installer_program();
std::filesystem::path harness_program();

struct HarnessOptions {
    std::vector<std::string> extra_environment;  // "NAME=value"
    std::filesystem::path program = harness_program();
    // Sends the page's download to a proxy that never answers, so that the page stays in its first state
    // however long the test takes. Tests of the installation itself use the local update server instead.
    bool hold_download = true;
};

// The program's test twin in a real window, driven over its standard input and output.
class Harness {
public:
    explicit Harness(const TestHome& home, HarnessOptions options = {});

    // Runs the body of an async function in the page and gives its JSON value, or the error.
    Result<nlohmann::json> eval(std::string_view body, std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Waits until the start page (not the empty document before it) has loaded completely.
    Result<void> wait_for_page(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    Result<void> snapshot(const std::filesystem::path& png);
    Result<std::uint64_t> window_id();

    // Closes standard input, which ends the program, and waits for it.
    std::optional<ChildStatus> close(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ChildProcess& process() { return child_; }

private:
    Result<nlohmann::json> request(nlohmann::json message, std::chrono::milliseconds timeout);
    Result<std::string> read_line(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<SilentProxy> proxy_;  // before the child: it must outlive the program that uses it
    ChildProcess child_;
    int next_id_ = 1;
    std::string buffered_;
};

// The visible top-level windows of process `pid` titled `title`.
std::vector<std::uint64_t> find_windows(int pid, std::string_view title);

// Asks the window manager to close the window, as its close button does.
void close_window(std::uint64_t window);

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WindowGeometry> window_geometry(std::uint64_t window);

}  // namespace vexu::testing

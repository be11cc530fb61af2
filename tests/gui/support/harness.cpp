/*
 * Talks to a child program in JSON, one message per line, and inspects windows through the
 * command-line tools xdotool, wmctrl and xwininfo. Scripts, snapshots and window ids take the same
 * path: a request gets the next id, goes to the child's standard input, and lines are then read
 * from its standard output until one carries that id. The id counter and the buffer of unread
 * output have no lock, so one thread at a time may use a harness.
 */
#include "tests/gui/support/harness.h"

#include <poll.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace vexu::testing {

std::filesystem::path installer_program() { return VEXU_INSTALLER_PROGRAM; }
std::filesystem::path harness_program() { return VEXU_HARNESS_PROGRAM; }

namespace {

// Without a proxy no proxy variable is set here, which leaves a test free to name its own in the
// extra environment.
ChildOptions harness_child(const TestHome& home, const HarnessOptions& options, const SilentProxy* proxy) {
    ChildOptions child;
    child.argv = {options.program.string()};
    std::vector<std::string> environment;
    if (proxy != nullptr) environment = {"HTTPS_PROXY=" + proxy->url(), "https_proxy=" + proxy->url()};
    environment.insert(environment.end(), options.extra_environment.begin(), options.extra_environment.end());
    child.environment = home.environment(environment);
    child.pipe_stdin = true;
    child.pipe_stdout = true;
    return child;
}

}  // namespace

// The proxy is declared before the child and so is built first; its port is already listening when
// its address goes into the child's environment.
Harness::Harness(const TestHome& home, HarnessOptions options)
    : proxy_(options.hold_download ? std::make_unique<SilentProxy>() : nullptr),
      child_(harness_child(home, options, proxy_.get())) {}

Result<std::string> Harness::read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The buffer is searched before the pipe is read, as one read may bring more than one
        // line. After "a\nb" arrives, "a" is returned and "b" waits for the rest of its line.
        auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return make_error("the harness did not answer in time");
        pollfd fd{child_.stdout_fd(), POLLIN, 0};
        // A timeout and an interrupted poll both go round again, where the deadline decides
        // whether to give up.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(child_.stdout_fd(), buffer, sizeof buffer);
        // Zero bytes mean that the other end of the pipe was closed; waiting on would bring
        // nothing more.
        if (n <= 0) return make_error("the harness ended");
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<nlohmann::json> Harness::request(nlohmann::json message, std::chrono::milliseconds timeout) {
    int id = next_id_++;
    message["id"] = id;
    std::string line = message.dump() + "\n";
    if (write(child_.stdin_fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return make_error("cannot write to the harness");
    // One deadline covers the lines read for this request, so skipped ones do not lengthen the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto answer_line = VEXU_TRY(read_line(deadline));
        // Parsing without exceptions turns a line that is not JSON into a discarded value. That is
        // no object, so the check below passes over it. If request 3 timed out, request 4 may
        // first read answer 3 and skips it in the same way.
        auto answer = nlohmann::json::parse(answer_line, nullptr, false);
        if (!answer.is_object() || answer.value("id", -1) != id) continue;  // a late answer to an earlier request
        // An answer without "ok" counts as a failure.
        if (!answer.value("ok", false)) return make_error(answer.value("error", "failed"));
        return answer.value("value", nlohmann::json());
    }
}

Result<nlohmann::json> Harness::eval(std::string_view body, std::chrono::milliseconds timeout) {
    return request({{"op", "eval"}, {"body", std::string(body)}}, timeout);
}

// The deadline is checked only between tries, and a try may take up to 5 seconds, so the call can
// last that much longer than `timeout`.
Result<void> Harness::wait_for_page(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The web view starts on an empty document and only then navigates to the page.
        auto state = eval("return document.readyState === 'complete' && location.href !== 'about:blank'",
                          std::chrono::seconds(5));
        // An error from the script counts as "not yet", because the page may be changing while it
        // runs.
        if (state && *state == true) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return make_error("the page did not finish loading");
}

Result<void> Harness::snapshot(const std::filesystem::path& png) {
    auto answer = VEXU_TRY(request({{"op", "snapshot"}, {"path", png.string()}}, std::chrono::seconds(15)));
    return {};
}

Result<std::uint64_t> Harness::window_id() {
    auto answer = VEXU_TRY(request({{"op", "window_id"}}, std::chrono::seconds(5)));
    return answer.get<std::uint64_t>();
}

// No request can be sent after this, since requests travel over the input closed here.
std::optional<ChildStatus> Harness::close(std::chrono::milliseconds timeout) {
    child_.close_stdin();
    return child_.wait_for_exit(timeout);
}

// xdotool reads the title as a regular expression; the anchors keep out windows whose title merely
// contains it. No match gives an empty list.
std::vector<std::uint64_t> find_windows(int pid, std::string_view title) {
    auto found = run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                              "^" + std::string(title) + "$"});
    std::vector<std::uint64_t> windows;
    std::istringstream lines(found.output);
    std::uint64_t id = 0;
    while (lines >> id) windows.push_back(id);
    return windows;
}

void close_window(std::uint64_t window) { run_command({"wmctrl", "-i", "-c", std::to_string(window)}); }

std::optional<WindowGeometry> window_geometry(std::uint64_t window) {
    auto info = run_command({"xwininfo", "-id", std::to_string(window)});
    if (!info.status.exit_code || *info.status.exit_code != 0) return std::nullopt;
    WindowGeometry geometry;
    std::istringstream lines(info.output);
    std::string line;
    // Leaves `out` as it was when the line lacks the label. The search minds upper and lower case,
    // so "Width:" does not match the line "Border width:".
    auto field = [&line](const char* name, int& out) {
        auto at = line.find(name);
        if (at != std::string::npos) out = std::stoi(line.substr(at + std::string(name).size()));
    };
    while (std::getline(lines, line)) {
        field("Absolute upper-left X:", geometry.x);
        field("Absolute upper-left Y:", geometry.y);
        field("Width:", geometry.width);
        field("Height:", geometry.height);
    }
    return geometry;
}

}  // namespace vexu::testing

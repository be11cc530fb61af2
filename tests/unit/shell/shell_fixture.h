/*
 * Runs a ShellGroup inside a test without a real web view. ShellGroupTest sends one command at a
 * time and blocks on a future until the group answers, using the scope entries allowed so far.
 * What the group sends to the page ends up as scripts in a RecordingWebView, and channel_messages
 * and channel_ended read a channel's events back out of those scripts. The remaining helpers
 * create, read and wait for files that the started programs use.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/support/recording_webview.h"
#include "commands/shell/shell_group.h"
#include "commands/worker_pool.h"

namespace vexu::commands::testing_support {

using namespace std::chrono_literals;

// Every wait of these tests ends; a run that takes this long has hung.
inline constexpr auto kBound = 30s;

class FakeServices final : public HostServices {
public:
    WorkerPool& workers() override { return pool_; }
    // Ignored, as is a restart, so a command that asks for one leaves the test process running.
    void request_exit(int) override {}
    void request_restart() override {}
    const std::string& identifier() const override { return identifier_; }

private:
    ThreadPool pool_;
    std::string identifier_ = "com.vexu-ui-installer.app";
};

// The payloads of the channel message records among `scripts`, by index.
inline std::vector<Json> channel_messages(const std::vector<std::string>& scripts) {
    std::vector<std::pair<std::uint64_t, Json>> found;
    for (const auto& script : scripts) {
        auto start = script.find("({ message: ");
        // Searched from the back, because the payload before it may contain the same text.
        auto end = script.rfind(", index: ");
        // Skips scripts that carry no message, such as the channel's end record.
        if (start == std::string::npos || end == std::string::npos) continue;
        // Steps over the 12 characters of the opening mark. Likewise 9 is the length of `, index:
        // `, and stoull stops at the first character that is not a digit. A script holding `({
        // message: {"a":1}, index: 3` gives the payload `{"a":1}` with index 3.
        start += 12;
        found.emplace_back(std::stoull(script.substr(end + 9)), Json::parse(script.substr(start, end - start)));
    }
    // Puts the payloads in the order of their index, whatever order the scripts were recorded in.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> payloads;
    for (auto& [index, payload] : found) payloads.push_back(std::move(payload));
    return payloads;
}

// Whether the channel's end record is among `scripts`.
inline bool channel_ended(const std::vector<std::string>& scripts) {
    // Searches the whole script text, so a test's child must not print `end: true` itself.
    return std::any_of(scripts.begin(), scripts.end(),
                       [](const std::string& script) { return script.find("end: true") != std::string::npos; });
}

// A folder of the test's own, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        path_ = std::filesystem::temp_directory_path() / ("vexu-shell-test-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content, bool executable = false) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. A script still open for writing
    // could not be started on Linux, and its text might not be on disk yet.
    std::ofstream(path, std::ios::binary) << content;
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// A file that cannot be opened reads as empty text.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Waits, within the bound, for a file that another process writes.
inline bool wait_for_file(const std::filesystem::path& path) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Existing is not enough: a shell creates the target of `>` before the command writes to
        // it, so an empty file means the text is still to come.
        if (std::filesystem::exists(path) && !read_file(path).empty()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The group with its services, and a way to send it one command and wait for the answer.
class ShellGroupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(group_.initialise(services_)); }

    // One scope entry allowed for the calling window.
    void allow(Json entry) { scope_.allow.push_back(std::move(entry)); }

    Outcome send(const std::string& command, Json body) {
        Invocation invocation;
        invocation.full_name = "plugin:shell|" + command;
        invocation.command = command;
        invocation.body = std::move(body);
        invocation.window_label = invocation.webview_label = "main";
        invocation.scope = scope_;
        invocation.webview = webview_;
        // Shared with the callback, so that an answer arriving after the wait was given up still
        // finds a living promise. A second answer would make set_value throw.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        EXPECT_TRUE(group_.handle(std::move(invocation), Answer([promise](Outcome o) { promise->set_value(o); })));
        if (future.wait_for(kBound) != std::future_status::ready) {
            ADD_FAILURE() << command << " was not answered";
            return Failure{"no answer"};
        }
        return future.get();
    }

    // The JSON result of a command that must succeed.
    Json result(const std::string& command, Json body) {
        // A failed command is recorded as a test failure and yields null, so a test that expects
        // null cannot pass by accident.
        Outcome outcome = send(command, std::move(body));
        if (auto* failure = std::get_if<Failure>(&outcome)) ADD_FAILURE() << failure->value.dump();
        auto* json = std::get_if<Json>(&outcome);
        return json ? *json : Json();
    }

    // The failure text of a command that must fail.
    std::string failure(const std::string& command, Json body) {
        Outcome outcome = send(command, std::move(body));
        auto* failed = std::get_if<Failure>(&outcome);
        if (!failed) {
            ADD_FAILURE() << command << " succeeded";
            return {};
        }
        return failed->value.get<std::string>();
    }

    // Declared before the group that is initialised with it, and so destroyed after it.
    FakeServices services_;
    // Also held by the group, which lets a test record a file as verified while the group is in
    // use.
    std::shared_ptr<VerifiedFiles> verified_files_ = std::make_shared<VerifiedFiles>();
    ShellGroup group_{verified_files_};
    Scope scope_;
    std::shared_ptr<vexu::testing::RecordingWebView> webview_ = std::make_shared<vexu::testing::RecordingWebView>();
    TemporaryFolder folder_;
};

}  // namespace vexu::commands::testing_support

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/upload/download.h"
#include "tests/support/net/https_server.h"
#include "tests/unit/upload/net_fixture.h"

// A download against a loopback HTTPS server whose certificate comes from the test CA that the client trusts,
// into a file in the test's own folder, recording every progress message.
namespace vexu::commands::upload::testing {

inline const net::ServerNames kNames{{"localhost", "update.vexu.test"}, {"127.0.0.1"}};

inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() : server_(test_ca().issue(kNames)) {}

    DownloadRequest request(const std::string& url) { return DownloadRequest{url, file_, {}, {}}; }

    Result<HeldFile> fetch(const DownloadRequest& request) {
        return download(request, DownloadOptions{roots_}, [this](const Progress& progress) {
            messages_.push_back(progress);
            if (on_progress_) on_progress_(progress);
        });
    }
    Result<HeldFile> fetch(const std::string& url) { return fetch(request(url)); }

    std::string fetch_error(const DownloadRequest& request) {
        auto result = fetch(request);
        return result.ok() ? std::string("(succeeded)") : result.error().message;
    }

    // Every message's `progress` adds up to its `progressTotal`, and every one carries `total`.
    void expect_consistent_messages(std::uint64_t total) const {
        std::uint64_t sum = 0;
        for (const auto& message : messages_) {
            sum += message.progress;
            EXPECT_GT(message.progress, 0u);
            EXPECT_EQ(message.progress_total, sum);
            EXPECT_EQ(message.total, total);
        }
    }

    ProxyEnvironment environment_;
    vexu::testing::TestHome home_;
    std::filesystem::path file_ = home_.tmp() / "vexu-browser.exe";
    std::shared_ptr<const trust::RootStore> roots_ = std::make_shared<const trust::RootStore>(test_ca().root_pem());
    net::HttpsServer server_;
    std::vector<Progress> messages_;
    std::function<void(const Progress&)> on_progress_;
};

}  // namespace vexu::commands::upload::testing

// The page's whole conversation with the host during a real installation in the real window, against the local
// update server, compared with the fixture that the Windows program's replay plays: a change in what the page
// sends, or in what the host answers it, shows here first. VEXU_REWRITE_FIXTURES=1 writes the fixture anew from
// the run instead (then read its diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/gui/conversation/recording.h"
#include "tests/gui/support/harness.h"
#include "tests/support/update_server_process.h"

namespace vexu::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kFixtures = VEXU_E2E_FIXTURES;
const fs::path kConversationFixture = VEXU_CONVERSATION_FIXTURE;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The first step where the two conversations differ, for the failure's message.
std::string first_difference(const json& recorded, const json& fixture) {
    const json& a = recorded["conversation"];
    const json& b = fixture.value("conversation", json::array());
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        json left = i < a.size() ? a[i] : json();
        json right = i < b.size() ? b[i] : json();
        if (left != right)
            return "step " + std::to_string(i + 1) + "\n  recorded: " + left.dump(2) + "\n  fixture: " + right.dump(2);
    }
    return "none";
}

TEST(Conversation, OfAWholeInstallationIsTheFixturesOne) {
    TestHome home;
    UpdateServerProcess server(
        UpdateServerOptions{VEXU_UPDATE_SERVER_PROGRAM, VEXU_UPDATE_HOST, kFixtures, kFixtures / "setup.exe", "file"});
    ASSERT_FALSE(server.proxy().empty()) << "the update server did not start";
    // The command interpreter stand-in hands the setup program to `wine`: one that only says it ran.
    fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "wine") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "wine", fs::perms::owner_all);

    const fs::path record = home.root() / "conversation.jsonl";
    HarnessOptions options;
    options.program = VEXU_CONVERSATION_TWIN;
    options.hold_download = false;
    options.extra_environment = {"HTTPS_PROXY=" + server.proxy(), "https_proxy=" + server.proxy(),
                                 "PATH=" + bin.string(), "VEXU_CONVERSATION_RECORD=" + record.string()};
    Harness harness(home, options);
    ASSERT_TRUE(harness.wait_for_page());
    // The page ends the program itself, two seconds after it says it is ready.
    auto status = harness.process().wait_for_exit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "the installation did not end the program";
    ASSERT_EQ(status->exit_code, 0);

    json recorded = normalise_recording(record);
    const std::string text = recorded.dump(2) + "\n";
    if (const char* rewrite = std::getenv("VEXU_REWRITE_FIXTURES"); rewrite && std::string(rewrite) == "1") {
        fs::create_directories(kConversationFixture.parent_path());
        std::ofstream(kConversationFixture, std::ios::binary) << text;
        GTEST_SKIP() << "wrote " << kConversationFixture;
    }
    // Kept beside the test's build, so that a failure can be looked at whole.
    std::ofstream(fs::path(VEXU_RECORDING_FOLDER) / "installation.json", std::ios::binary) << text;
    json fixture = json::parse(read_file(kConversationFixture), nullptr, false);
    EXPECT_TRUE(recorded == fixture) << "the page's conversation differs from " << kConversationFixture
                                     << " (VEXU_REWRITE_FIXTURES=1 rewrites it)\n"
                                     << first_difference(recorded, fixture);
}

}  // namespace
}  // namespace vexu::testing

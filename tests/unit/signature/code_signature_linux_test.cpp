// The parts of the signature check's tests that need Linux: the reference tool, which is a Linux program and holds
// the verifier over OpenSSL that Linux alone uses, and the kinds of file that only a POSIX system has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/code_signature.h"
#include "platform/os_error.h"
#include "tests/unit/signature/fixture_cases.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

using platform::verify_code_signature;

// The reference tool verifies everything but the publisher, so it must accept exactly the files that we accept
// or reject for their publisher alone.
class ReferenceTool : public ::testing::TestWithParam<FixtureCase> {};

int reference_verify(const std::filesystem::path& file) {
    const std::string anchors = signing_fixture("anchors.pem").string();
    const std::string path = file.string();
    const char* argv[] = {VEXU_OSSLSIGNCODE, "verify", "-CAfile",    anchors.c_str(), "-TSA-CAfile",
                          anchors.c_str(),   "-in",    path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_P(ReferenceTool, AgreesOnEachFixture) {
    const auto file = signing_fixture(GetParam().file);
    auto verified = verify_code_signature(file, test_expectation());
    const bool publisher_only = !verified.ok() && verified.error().message.find(" is signed by ") != std::string::npos;
    const int reference = reference_verify(file);
    ASSERT_TRUE(reference == 0 || reference == 1) << "osslsigncode exited with " << reference;
    EXPECT_EQ(reference == 0, verified.ok() || publisher_only || GetParam().reference_ignores_ca_usage)
        << (verified.ok() ? "accepted" : verified.error().message);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceTool, ::testing::ValuesIn(kFixtures), fixture_case_name);

// A named pipe without a writer would block a plain open for ever.
TEST(SignatureFiles, ANamedPipeIsNotRead) {
    const auto pipe = signing_fixture("pipe-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto verified = verify_code_signature(pipe, test_expectation());
    std::filesystem::remove(pipe);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: not a regular file", pipe));
}

// What is checked must be what the name holds: a link to a good program is refused, not followed.
TEST(SignatureFiles, ALinkIsNotFollowed) {
    const auto link = signing_fixture("link-" + std::to_string(::getpid()) + ".exe");
    std::filesystem::create_symlink(signing_fixture("good.exe"), link);
    auto verified = verify_code_signature(link, test_expectation());
    std::filesystem::remove(link);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: ", link) + platform::os_error_text(ELOOP));
}

}  // namespace
}  // namespace vexu::test

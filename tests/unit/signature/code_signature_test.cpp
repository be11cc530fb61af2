#include "platform/code_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

using platform::verify_code_signature;

// `text` with each "{}" replaced by the quoted path of `file`.
std::string with_path(std::string text, const std::filesystem::path& file) {
    const std::string quoted = "`" + file.string() + "`";
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + quoted.size()))
        text.replace(at, 2, quoted);
    return text;
}

struct FixtureCase {
    const char* file;
    // The whole failure text with "{}" for the quoted path; nothing when the file must pass.
    std::optional<std::string> failure;
    // The reference tool does not look at the extended key usages of CAs, so it accepts a code-signing leaf under
    // a CA restricted to other uses; the system's own check, and ours, do not.
    bool reference_ignores_ca_usage = false;
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

constexpr const char* kContentsDiffer =
    "the signature of {} does not match the file: the program's contents differ from the signed digest";

const FixtureCase kFixtures[] = {
    {"good.exe", std::nullopt},
    {"good-sha1.exe", std::nullopt},
    {"good-pe32.exe", std::nullopt},
    {"publisher-cn.exe", std::nullopt},
    {"expired-timestamped.exe", std::nullopt},
    {"expired-legacy-timestamped.exe", std::nullopt},
    {"unsigned.exe", "{} is not signed"},
    {"tampered.exe", kContentsDiffer},
    {"tampered-pe32.exe", kContentsDiffer},
    // Bytes after the signature are outside the certificate table, which must end the file.
    {"appended.exe", "{} is a damaged Windows program: the certificate table is not at the end of the file"},
    {"untrusted-ca.exe", "the signer of {} is not trusted: self-signed certificate in certificate chain"},
    {"self-signed.exe", "the signer of {} is not trusted: self-signed certificate"},
    {"tls-leaf.exe", "the signer of {} is not trusted: unsuitable certificate purpose"},
    {"tls-intermediate.exe", "the signer of {} is not trusted: unsuitable certificate purpose", true},
    {"expired.exe", "the signer of {} is not trusted: certificate has expired"},
    {"expired-untrusted-timestamp.exe", "the signer of {} is not trusted: certificate has expired"},
    {"expired-legacy-untrusted-timestamp.exe", "the signer of {} is not trusted: certificate has expired"},
    {"other-publisher.exe",
     "{} is signed by \"Other Software Company\", not by the expected publisher \"" VEXU_SIGNING_TEST_PUBLISHER "\""},
    {"truncated.exe", "{} is a damaged Windows program: the certificate table runs past the end of the file"},
    {"not-windows.exe", "{} is not a Windows program"},
};

class SignatureFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(SignatureFixtures, PassOrFailWithTheirReason) {
    const auto file = signing_fixture(GetParam().file);
    auto verified = verify_code_signature(file, test_expectation());
    if (!GetParam().failure) {
        EXPECT_TRUE(verified.ok()) << verified.error().message;
    } else {
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error().message, with_path(*GetParam().failure, file));
    }
}

// The reference tool verifies everything but the publisher, so it must accept exactly the files that we accept
// or reject for their publisher alone.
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

TEST_P(SignatureFixtures, AgreeWithTheReferenceTool) {
    const auto file = signing_fixture(GetParam().file);
    auto verified = verify_code_signature(file, test_expectation());
    const bool publisher_only = !verified.ok() && verified.error().message.find(" is signed by ") != std::string::npos;
    const int reference = reference_verify(file);
    ASSERT_TRUE(reference == 0 || reference == 1) << "osslsigncode exited with " << reference;
    EXPECT_EQ(reference == 0, verified.ok() || publisher_only || GetParam().reference_ignores_ca_usage)
        << (verified.ok() ? "accepted" : verified.error().message);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignatureFixtures, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& info) {
                             std::string name = std::filesystem::path(info.param.file).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(SignatureFiles, AMissingFileCannotBeRead) {
    const auto file = signing_fixture("missing.exe");
    auto verified = verify_code_signature(file, test_expectation());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: No such file or directory (os error 2)", file));
}

TEST(SignatureFiles, OnlyRegularFilesAreRead) {
    // A named pipe without a writer would block a plain open for ever.
    const auto pipe = signing_fixture("pipe-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& file : {signing_fixtures(), pipe}) {
        auto verified = verify_code_signature(file, test_expectation());
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error().message, with_path("failed to read {}: not a regular file", file));
    }
    std::filesystem::remove(pipe);
}

TEST(SignatureTrust, TheTestCaIsTrustedOnlyAsAnExtraAnchor) {
    const auto file = signing_fixture("good.exe");
    auto verified = verify_code_signature(file, {VEXU_SIGNING_TEST_PUBLISHER, platform::read_trusted_roots("")});
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message,
              with_path("the signer of {} is not trusted: unable to get local issuer certificate", file));
}

// Sets environment variables for the life of the object and restores what was there before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
        for (auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, before] : saved_) {
            if (before)
                ::setenv(name.c_str(), before->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct EnvironmentCase {
    const char* name;
    bool file, folder, uri;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class SignatureTrustEnvironment : public testing::TestWithParam<EnvironmentCase> {};

// OpenSSL's default locations give way to these variables (SSL_CERT_URI from OpenSSL 3.2 on); a code-signing root
// must not be chosen by whoever sets the installer's environment.
TEST_P(SignatureTrustEnvironment, CannotAddARoot) {
    const std::string root = signing_fixture("untrusted-root.pem").string();
    const std::string folder = signing_fixture("untrusted-certs").string();
    std::vector<std::pair<std::string, std::string>> values;
    if (GetParam().file) values.emplace_back("SSL_CERT_FILE", root);
    if (GetParam().folder) values.emplace_back("SSL_CERT_DIR", folder);
    if (GetParam().uri) values.emplace_back("SSL_CERT_URI", "file:" + folder);
    ScopedEnvironment environment(std::move(values));

    const auto file = signing_fixture("untrusted-ca.exe");
    auto verified =
        verify_code_signature(file, {VEXU_SIGNING_TEST_PUBLISHER, platform::read_trusted_roots(test_anchors_pem())});
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message,
              with_path("the signer of {} is not trusted: self-signed certificate in certificate chain", file));
}

INSTANTIATE_TEST_SUITE_P(Variables, SignatureTrustEnvironment,
                         testing::Values(EnvironmentCase{"file", true, false, false},
                                         EnvironmentCase{"folder", false, true, false},
                                         EnvironmentCase{"uri", false, false, true},
                                         EnvironmentCase{"all", true, true, true}),
                         [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

struct PublisherCase {
    const char* name;
    const char* expected;
    bool accepted;
};

class SignaturePublisher : public testing::TestWithParam<PublisherCase> {};

TEST_P(SignaturePublisher, IsTheSignersOrganisationOrCommonNameExactly) {
    auto verified = verify_code_signature(signing_fixture("publisher-cn.exe"), {GetParam().expected, test_roots()});
    EXPECT_EQ(verified.ok(), GetParam().accepted) << GetParam().expected;
}

// publisher-cn.exe's signer is O=Other Software Company, CN=the test publisher, issued by O=VEXU Test.
INSTANTIATE_TEST_SUITE_P(Names, SignaturePublisher,
                         testing::Values(PublisherCase{"common_name", VEXU_SIGNING_TEST_PUBLISHER, true},
                                         PublisherCase{"organisation", "Other Software Company", true},
                                         PublisherCase{"organisation_in_other_case", "other software company", false},
                                         PublisherCase{"issuer_organisation", "VEXU Test", false},
                                         PublisherCase{"issuer_common_name", "VEXU Test Code Signing CA", false},
                                         PublisherCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test

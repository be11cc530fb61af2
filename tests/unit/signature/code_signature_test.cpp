/*
 * Checks which signed files verify_code_signature accepts and the exact reason it gives for the
 * others. An expectation pairs a publisher's name with trusted roots, which read_trusted_roots
 * builds from PEM text. The fixture table runs with the standard test expectation, and the later
 * groups vary one part at a time: the anchors, the environment variables that point to
 * certificates, or the publisher. Apart from missing files and folders, the inputs are prepared
 * fixtures, so a result depends on the expectation under test.
 */
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "tests/support/scoped_variable.h"
#include "tests/unit/signature/fixture_cases.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

using platform::verify_code_signature;

class SignatureFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(SignatureFixtures, PassOrFailWithTheirReason) {
    // Skipped under Wine for fixtures that need time stamps, before the file is looked at.
    if (GetParam().needs_time_stamps && running_under_wine()) GTEST_SKIP() << kNoTimeStamps;
    const auto file = signing_fixture(GetParam().file);
    auto verified = verify_code_signature(file, test_expectation());
    // No failure text means that the file must be accepted. Otherwise the text is a pattern into
    // which with_path puts the file's path, and the whole message has to match.
    if (!GetParam().failure) {
        EXPECT_TRUE(verified.ok()) << verified.error().message;
    } else {
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error().message, with_path(*GetParam().failure, file));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignatureFixtures, ::testing::ValuesIn(kFixtures), fixture_case_name);

// Both systems number a missing file's error 2 (ENOENT, ERROR_FILE_NOT_FOUND); the text is the system's own.
TEST(SignatureFiles, AMissingFileCannotBeRead) {
    const auto file = signing_fixture("missing.exe");
    auto verified = verify_code_signature(file, test_expectation());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: ", file) + platform::os_error_text(2));
}

// A folder can exist and still not be readable as a program, so it gets a reason of its own
// instead of a system error.
TEST(SignatureFiles, AFolderIsNotRead) {
    const auto folder = signing_fixtures();
    auto verified = verify_code_signature(folder, test_expectation());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: not a regular file", folder));
}

TEST(SignatureTrust, TheTestCaIsTrustedOnlyAsAnExtraAnchor) {
    const auto file = signing_fixture("good.exe");
    // Empty text adds no anchor, so the test CA that signed good.exe is unknown. The publisher is
    // the expected one, which leaves trust as the reason to fail. The first text below is
    // OpenSSL's wording for a chain whose issuer it cannot find.
    auto verified = verify_code_signature(file, {VEXU_SIGNING_TEST_PUBLISHER, platform::read_trusted_roots("")});
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message,
              with_path(untrusted_because("unable to get local issuer certificate", kIncompleteChain), file));
}

struct AnchorCase {
    const char* name;
    std::vector<const char*> anchors;  // PEM files of the fixtures, in this order in one text
    // Whether good.exe, signed under the test CA, and untrusted-ca.exe, signed under the other
    // root, are to be accepted with these anchors.
    bool test_ca_signer, stranger_signer;
};

// Found by GoogleTest through the namespace of the type; it prints the case's name instead of its
// raw bytes.
void PrintTo(const AnchorCase& c, std::ostream* out) { *out << c.name; }

class SignatureAnchors : public ::testing::TestWithParam<AnchorCase> {};

// Each certificate of the anchors' text is one: a signer whose root is among them is trusted, and no other.
TEST_P(SignatureAnchors, TrustTheRootsTheyHoldAndNoOthers) {
    std::string pem;
    for (const char* file : GetParam().anchors) {
        const std::vector<std::uint8_t> bytes = read_bytes(signing_fixture(file));
        // Joins the files into one text, so a reader that stopped after the first certificate
        // would miss the second root.
        pem.append(bytes.begin(), bytes.end());
    }
    const platform::CodeSignatureExpectation expectation{VEXU_SIGNING_TEST_PUBLISHER,
                                                         platform::read_trusted_roots(pem)};
    for (const auto& [file, trusted] : {std::pair{"good.exe", GetParam().test_ca_signer},
                                        std::pair{"untrusted-ca.exe", GetParam().stranger_signer}}) {
        auto verified = verify_code_signature(signing_fixture(file), expectation);
        // Does not stop the test, so the second file is checked even if the first gives the wrong
        // result.
        EXPECT_EQ(verified.ok(), trusted) << file << ": " << (verified ? "accepted" : verified.error().message);
        if (!verified) {
            // A refusal has to be about trust. Without this check a file rejected for some other
            // reason would pass as correctly untrusted.
            EXPECT_NE(verified.error().message.find(" is not trusted: "), std::string::npos);
        }
    }
}

// The two orders of the same pair show that the position of a root in the text does not matter.
// Bytes that hold no certificate add no anchor, so both signers are refused.
INSTANTIATE_TEST_SUITE_P(Texts, SignatureAnchors,
                         ::testing::Values(AnchorCase{"test_ca", {"anchors.pem"}, true, false},
                                           AnchorCase{"stranger_root", {"untrusted-root.pem"}, false, true},
                                           AnchorCase{"both", {"anchors.pem", "untrusted-root.pem"}, true, true},
                                           AnchorCase{
                                               "both_other_way", {"untrusted-root.pem", "anchors.pem"}, true, true},
                                           AnchorCase{"not_a_certificate", {"not-windows.exe"}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase {
    const char* name;
    // Which of the three variables the case sets; the others get no value.
    bool file, folder, uri;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class SignatureTrustEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

// OpenSSL's default locations give way to these variables (SSL_CERT_URI from OpenSSL 3.2 on); a code-signing root
// must not be chosen by whoever sets the installer's environment.
TEST_P(SignatureTrustEnvironment, CannotAddARoot) {
    const std::string root = signing_fixture("untrusted-root.pem").string();
    const std::string folder = signing_fixture("untrusted-certs").string();
    // Gives the text for a variable that the case sets and nullopt for one that it leaves out.
    auto value = [](bool set, std::string text) { return set ? std::optional(std::move(text)) : std::nullopt; };
    // These have to be named objects: a temporary would be gone at the end of its line. They last
    // until the test ends, so both the reading of the roots and the verification run while the
    // variables are set.
    vexu::testing::ScopedVariable file_variable("SSL_CERT_FILE", value(GetParam().file, root));
    vexu::testing::ScopedVariable folder_variable("SSL_CERT_DIR", value(GetParam().folder, folder));
    vexu::testing::ScopedVariable uri_variable("SSL_CERT_URI", value(GetParam().uri, "file:" + folder));

    const auto file = signing_fixture("untrusted-ca.exe");
    // The anchors hold the test CA but not the root of this file's signer, which is offered only
    // through the variables. If one of them were honoured, the file would be accepted.
    auto verified =
        verify_code_signature(file, {VEXU_SIGNING_TEST_PUBLISHER, platform::read_trusted_roots(test_anchors_pem())});
    ASSERT_FALSE(verified.ok());
    // The words differ from those for good.exe without anchors: here the chain does reach a
    // self-signed root, but one that is not trusted.
    EXPECT_EQ(verified.error().message,
              with_path(untrusted_because("self-signed certificate in certificate chain", kUntrustedRoot), file));
}

// Tries the variables singly, so a failure names the one that was honoured, and then together.
INSTANTIATE_TEST_SUITE_P(Variables, SignatureTrustEnvironment,
                         ::testing::Values(EnvironmentCase{"file", true, false, false},
                                           EnvironmentCase{"folder", false, true, false},
                                           EnvironmentCase{"uri", false, false, true},
                                           EnvironmentCase{"all", true, true, true}),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

struct PublisherCase {
    const char* name;
    // Compared as a whole and with its case. An empty name is refused and does not mean that any
    // publisher will do.
    const char* expected;
    bool accepted;
};

class SignaturePublisher : public ::testing::TestWithParam<PublisherCase> {};

TEST_P(SignaturePublisher, IsTheSignersOrganisationOrCommonNameExactly) {
    // The roots are the trusted test roots, so the chain is not in question and the publisher's
    // name alone decides. The names of the issuer do not count, although they are in the same
    // certificate.
    auto verified = verify_code_signature(signing_fixture("publisher-cn.exe"), {GetParam().expected, test_roots()});
    EXPECT_EQ(verified.ok(), GetParam().accepted) << GetParam().expected;
}

// publisher-cn.exe's signer is O=Other Software Company, CN=the test publisher, issued by O=VEXU Test.
INSTANTIATE_TEST_SUITE_P(Names, SignaturePublisher,
                         ::testing::Values(PublisherCase{"common_name", VEXU_SIGNING_TEST_PUBLISHER, true},
                                           PublisherCase{"organisation", "Other Software Company", true},
                                           PublisherCase{"organisation_in_other_case", "other software company", false},
                                           PublisherCase{"issuer_organisation", "VEXU Test", false},
                                           PublisherCase{"issuer_common_name", "VEXU Test Code Signing CA", false},
                                           PublisherCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test

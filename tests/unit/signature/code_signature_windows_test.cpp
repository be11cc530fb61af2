// What the Windows back end adds to the signature check's file handling: share modes that keep writers out while
// a file is checked, and the kinds of name that Windows has besides files.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/signature/verified_files.h"
#include "platform/authenticode/program_file.h"
#include "platform/code_signature.h"
#include "platform/os_error.h"
#include "platform/windows/root_store.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixture_cases.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

namespace fs = std::filesystem;
using platform::verify_code_signature;

// A kernel handle closed at the end of the scope.
struct Owned {
    HANDLE handle;
    ~Owned() {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
    }
};

class SignatureFileSharing : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(signing_fixture("good.exe"), program_); }

    HANDLE open_for(DWORD access, DWORD share) const {
        return ::CreateFileW(program_.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    vexu::testing::TestHome home_;
    const fs::path program_ = home_.tmp() / "vexu-browser.exe";
};

// A file that someone holds open for writing may change under the check, so it is not read at all.
TEST_F(SignatureFileSharing, AFileOpenForWritingIsNotRead) {
    Owned writer{open_for(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)};
    ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE) << platform::last_os_error_text();
    auto verified = verify_code_signature(program_, test_expectation());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message,
              with_path("failed to read {}: ", program_) + platform::os_error_text(ERROR_SHARING_VIOLATION));
}

// While the check holds the file, no one may write it, rename it, replace it or delete it; readers may share it.
TEST_F(SignatureFileSharing, NoOneChangesTheFileWhileItIsChecked) {
    const fs::path other = home_.tmp() / "other.exe";
    fs::copy_file(signing_fixture("tampered.exe"), other);
    {
        auto checked = platform::signature::ProgramFile::open(program_);
        ASSERT_TRUE(checked.ok()) << checked.error().message;

        Owned writer{open_for(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)};
        EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::MoveFileExW(program_.c_str(), (home_.tmp() / "moved.exe").c_str(), 0));
        EXPECT_FALSE(::MoveFileExW(other.c_str(), program_.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(::DeleteFileW(program_.c_str()));

        Owned reader{open_for(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)};
        EXPECT_NE(reader.handle, INVALID_HANDLE_VALUE) << platform::last_os_error_text();
    }
    // Still the good program, and free again once the check let go of it.
    auto verified = verify_code_signature(program_, test_expectation());
    EXPECT_TRUE(verified.ok()) << verified.error().message;
    EXPECT_TRUE(::DeleteFileW(program_.c_str())) << platform::last_os_error_text();
}

// A verified file is the same file however a path spells it: in another case, by its short 8.3 name or with the
// "\\?\" prefix; changed, under any of them, it is no longer the file that was verified.
TEST(VerifiedFileSpellings, FindTheFileThatWasVerified) {
    vexu::testing::TestHome home;
    const fs::path folder = home.tmp() / "a long folder name";
    fs::create_directories(folder);
    const fs::path program = folder / "vexu-browser-setup.exe";
    fs::copy_file(signing_fixture("good.exe"), program);
    auto identity = verify_code_signature(program, test_expectation());
    ASSERT_TRUE(identity.ok()) << identity.error().message;
    commands::VerifiedFiles verified;
    verified.record(program.string(), *identity);

    std::wstring upper = program.wstring();
    ::CharUpperBuffW(upper.data(), DWORD(upper.size()));
    std::wstring short_name(MAX_PATH, L'\0');
    short_name.resize(::GetShortPathNameW(program.c_str(), short_name.data(), MAX_PATH));
    ASSERT_FALSE(short_name.empty()) << platform::last_os_error_text();
    EXPECT_NE(short_name, program.wstring());
    const std::vector<fs::path> spellings{upper, short_name, L"\\\\?\\" + fs::absolute(program).wstring()};

    for (const fs::path& spelling : spellings) {
        auto unchanged = verified.check_unchanged(spelling.string());
        EXPECT_TRUE(unchanged.ok()) << spelling << ": " << unchanged.error().message;
    }
    std::ofstream(program, std::ios::binary | std::ios::app) << "x";
    for (const fs::path& spelling : spellings) {
        auto unchanged = verified.check_unchanged(spelling.string());
        EXPECT_FALSE(unchanged.ok()) << spelling << " found no record";
    }
    EXPECT_TRUE(verified.check_unchanged((home.tmp() / "other.exe").string()).ok());
}

// A pipe and a device open like files but are none.
TEST(SignatureFiles, APipeOrADeviceIsNotRead) {
    const fs::path pipe = L"\\\\.\\pipe\\vexu-signature-test-" + std::to_wstring(::GetCurrentProcessId());
    Owned server{
        ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)};
    ASSERT_NE(server.handle, INVALID_HANDLE_VALUE) << platform::last_os_error_text();
    for (const fs::path& name : {pipe, fs::path(L"\\\\.\\NUL")}) {
        auto verified = verify_code_signature(name, test_expectation());
        ASSERT_FALSE(verified.ok()) << name;
        EXPECT_EQ(verified.error().message, with_path("failed to read {}: not a regular file", name));
    }
}

// What is checked must be what the name holds: a symbolic link to a good program is a reparse point, refused rather
// than followed. Wine makes no such links (CreateSymbolicLinkW succeeds and leaves nothing, and a link of the build
// machine's shows as the file it points to), so there this has nothing to try.
TEST(SignatureFiles, ALinkIsNotFollowed) {
    vexu::testing::TestHome home;
    const fs::path link = home.tmp() / "link.exe";
    const fs::path target = fs::absolute(signing_fixture("good.exe"));
    const bool made = ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system made no symbolic link";
    auto verified = verify_code_signature(link, test_expectation());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().message, with_path("failed to read {}: not a regular file", link));
}

struct RestrictionCase {
    const char* name;
    // The uses the store allows the root; nothing: the store does not restrict it.
    std::optional<std::vector<const char*>> uses;
    bool code_signing;
    bool time_stamping;

    friend void PrintTo(const RestrictionCase& c, std::ostream* out) { *out << c.name; }
};

class RootStoreRestrictions : public ::testing::TestWithParam<RestrictionCase> {};

// A root of the system's store serves only the uses the store allows it, as it does for Windows' own check. The
// store here is one of this test's own, in memory, holding the root of untrusted-ca.exe's signer and of
// expired-untrusted-timestamp.exe's time-stamping authority; the test CA stays the extra anchor it is.
TEST_P(RootStoreRestrictions, GiveARootOnlyTheUsesTheStoreAllows) {
    const std::vector<std::uint8_t> pem = read_bytes(signing_fixture("untrusted-root.pem"));
    DWORD size = 0;
    ASSERT_TRUE(::CryptStringToBinaryA(reinterpret_cast<const char*>(pem.data()), DWORD(pem.size()),
                                       CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr));
    std::vector<BYTE> der(size);
    ASSERT_TRUE(::CryptStringToBinaryA(reinterpret_cast<const char*>(pem.data()), DWORD(pem.size()),
                                       CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr));

    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ASSERT_NE(store, nullptr) << platform::last_os_error_text();
    std::unique_ptr<void, void (*)(HCERTSTORE)> closed(store, [](HCERTSTORE s) { ::CertCloseStore(s, 0); });
    PCCERT_CONTEXT root = nullptr;
    ASSERT_TRUE(
        ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS, &root))
        << platform::last_os_error_text();
    if (GetParam().uses) {
        std::vector<LPSTR> uses;
        for (const char* use : *GetParam().uses) uses.push_back(const_cast<LPSTR>(use));
        CERT_ENHKEY_USAGE usage{DWORD(uses.size()), uses.data()};
        EXPECT_TRUE(::CertSetEnhancedKeyUsage(root, &usage)) << platform::last_os_error_text();
    }
    ::CertFreeCertificateContext(root);

    const auto roots =
        std::make_shared<const platform::TrustedRoots>(platform::windows::roots_in_store(store), test_anchors_pem());
    const platform::CodeSignatureExpectation expectation{VEXU_SIGNING_TEST_PUBLISHER, roots};
    const auto signed_file = signing_fixture("untrusted-ca.exe");
    const auto stamped_file = signing_fixture("expired-untrusted-timestamp.exe");
    auto signed_by_it = verify_code_signature(signed_file, expectation);
    auto stamped_by_it = verify_code_signature(stamped_file, expectation);
    EXPECT_EQ(signed_by_it.ok(), GetParam().code_signing) << (signed_by_it ? "" : signed_by_it.error().message);
    EXPECT_EQ(stamped_by_it.ok(), GetParam().time_stamping) << (stamped_by_it ? "" : stamped_by_it.error().message);
    if (!stamped_by_it) {
        EXPECT_EQ(stamped_by_it.error().message,
                  with_path(untrusted_because("certificate has expired", kExpired), stamped_file));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Uses, RootStoreRestrictions,
    ::testing::Values(RestrictionCase{"unrestricted", std::nullopt, true, true},
                      RestrictionCase{"code_signing", std::vector{szOID_PKIX_KP_CODE_SIGNING}, true, false},
                      RestrictionCase{"time_stamping", std::vector{szOID_PKIX_KP_TIMESTAMP_SIGNING}, false, true},
                      RestrictionCase{"both", std::vector{szOID_PKIX_KP_CODE_SIGNING, szOID_PKIX_KP_TIMESTAMP_SIGNING},
                                      true, true},
                      RestrictionCase{"servers_only", std::vector{szOID_PKIX_KP_SERVER_AUTH}, false, false},
                      RestrictionCase{"none", std::vector<const char*>{}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test

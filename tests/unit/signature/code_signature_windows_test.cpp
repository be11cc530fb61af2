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

// The DER bytes of the first certificate in the PEM file `name` of the fixtures.
std::vector<BYTE> der_of_fixture(const char* name) {
    const std::vector<std::uint8_t> pem = read_bytes(signing_fixture(name));
    const auto* text = reinterpret_cast<const char*>(pem.data());
    DWORD size = 0;
    if (!::CryptStringToBinaryA(text, DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(text, DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
    return der;
}

// Whether the system store `name` of `location` holds the certificate `der`.
bool store_holds(DWORD location, const wchar_t* name, const std::vector<BYTE>& der) {
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location | CERT_STORE_READONLY_FLAG, name);
    if (!store) return false;
    bool found = false;
    for (PCCERT_CONTEXT c = ::CertEnumCertificatesInStore(store, nullptr); c && !found;
         c = ::CertEnumCertificatesInStore(store, c)) {
        found = std::vector<BYTE>(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded) == der;
        if (found) ::CertFreeCertificateContext(c);
    }
    ::CertCloseStore(store, 0);
    return found;
}

// The extra anchor is trusted by this program alone: checking a program it vouches for leaves it in none of the
// system's stores, where every other program would trust it too.
TEST(SignatureTrust, TheExtraAnchorNeverEntersTheSystemsStores) {
    const std::vector<BYTE> anchor = der_of_fixture("anchors.pem");
    ASSERT_FALSE(anchor.empty()) << platform::last_os_error_text();
    auto verified = verify_code_signature(signing_fixture("good.exe"), test_expectation());
    ASSERT_TRUE(verified.ok()) << verified.error().message;
    for (DWORD location : {DWORD(CERT_SYSTEM_STORE_CURRENT_USER), DWORD(CERT_SYSTEM_STORE_LOCAL_MACHINE)})
        for (const wchar_t* name : {L"ROOT", L"CA", L"TrustedPublisher", L"AuthRoot"})
            EXPECT_FALSE(store_holds(location, name, anchor)) << location << " " << fs::path(name);
}

}  // namespace
}  // namespace vexu::test

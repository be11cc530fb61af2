#pragma once

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/os_error.h"

namespace vexu::test {

// `text` with each "{}" replaced by the quoted path of `file`.
inline std::string with_path(std::string text, const std::filesystem::path& file) {
    return replace_all(std::move(text), "{}", "`" + file.string() + "`");
}

// Errors of Windows' Authenticode policy.
inline constexpr int kUntrustedRoot = int(0x800B0109u);
inline constexpr int kIncompleteChain = int(0x800B010Au);
inline constexpr int kExpired = int(0x800B0101u);
inline constexpr int kWrongUsage = int(0x800B0110u);

// Why a signer's chain is refused, in the words of what judges it: on Windows the system's Authenticode policy,
// which answers with its error, elsewhere OpenSSL.
inline std::string chain_reason(const char* openssl_text, int windows_error) {
#ifdef _WIN32
    (void)openssl_text;
    return platform::os_error_text(windows_error);
#else
    (void)windows_error;
    return openssl_text;
#endif
}

inline std::string untrusted_because(const char* openssl_text, int windows_error) {
    return "the signer of {} is not trusted: " + chain_reason(openssl_text, windows_error);
}

struct FixtureCase {
    const char* file;
    // The whole failure text with "{}" for the quoted path; nothing when the file must pass.
    std::optional<std::string> failure;
    // The reference tool does not look at the extended key usages of CAs, so it accepts a code-signing leaf under
    // a CA restricted to other uses; the system's own check, and ours, do not.
    bool reference_ignores_ca_usage = false;
    // The file passes only by its time stamp, which not every system's trust verification reads.
    bool needs_time_stamps = false;
};

inline void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

inline constexpr const char* kContentsDiffer =
    "the signature of {} does not match the file: the program's contents differ from the signed digest";

// Every file that make-fixtures makes, and what the check must say of it.
inline const FixtureCase kFixtures[] = {
    {"good.exe", std::nullopt},
    {"good-sha1.exe", std::nullopt},
    {"good-pe32.exe", std::nullopt},
    {"publisher-cn.exe", std::nullopt},
    {"expired-timestamped.exe", std::nullopt, false, true},
    {"expired-legacy-timestamped.exe", std::nullopt, false, true},
    {"unsigned.exe", "{} is not signed"},
    {"tampered.exe", kContentsDiffer},
    {"tampered-pe32.exe", kContentsDiffer},
    // Bytes after the signature are outside the certificate table, which must end the file.
    {"appended.exe", "{} is a damaged Windows program: the certificate table is not at the end of the file"},
    {"untrusted-ca.exe", untrusted_because("self-signed certificate in certificate chain", kUntrustedRoot)},
    {"self-signed.exe", untrusted_because("self-signed certificate", kUntrustedRoot)},
    {"tls-leaf.exe", untrusted_because("unsuitable certificate purpose", kWrongUsage)},
    {"tls-intermediate.exe", untrusted_because("unsuitable certificate purpose", kWrongUsage), true},
    {"expired.exe", untrusted_because("certificate has expired", kExpired)},
    {"expired-untrusted-timestamp.exe", untrusted_because("certificate has expired", kExpired)},
    {"expired-legacy-untrusted-timestamp.exe", untrusted_because("certificate has expired", kExpired)},
    {"other-publisher.exe",
     "{} is signed by \"Other Software Company\", not by the expected publisher \"" VEXU_SIGNING_TEST_PUBLISHER "\""},
    {"truncated.exe", "{} is a damaged Windows program: the certificate table runs past the end of the file"},
    {"not-windows.exe", "{} is not a Windows program"},
};

// The case's name in ctest: the file's stem, in letters, digits and underscores.
inline std::string fixture_case_name(const ::testing::TestParamInfo<FixtureCase>& info) {
    std::string name = std::filesystem::path(info.param.file).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace vexu::test

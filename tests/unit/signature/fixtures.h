#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_signature.h"

namespace vexu::test {

// The folder that the "signing_fixtures" test filled with signed programs.
std::filesystem::path signing_fixtures();

// The fixture file `name` in that folder.
std::filesystem::path signing_fixture(const std::string& name);

// The test CA, as the extra trust anchors of a build configured for the tests.
const std::string& test_anchors_pem();

// What a build configured for the tests expects of a setup program.
platform::CodeSignatureExpectation test_expectation();

// The system's roots and the test CA, read once.
std::shared_ptr<const platform::TrustedRoots> test_roots();

// Whether the tests run under Wine, whose trust verification (8.0) lacks parts of Windows' own: it reads no
// counter-signature, so a signer whose certificate has expired is refused there even when a time stamp vouches for
// it, and it does not compare the signer's digest with the signed content. A case that rests on those is skipped
// there; Linux's verifier holds the same files.
bool running_under_wine();
inline constexpr const char* kNoTimeStamps = "Wine's trust verification reads no time stamps";

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace vexu::test

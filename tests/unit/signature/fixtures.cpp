/*
 * Finds the signed test programs through an environment variable and turns the test CA beside them
 * into what a signature check should expect. test_expectation pairs the test publisher with roots
 * parsed from anchors.pem, and both the text and the roots are kept in function statics, so later
 * calls share one parsed set. A missing variable or unreadable file throws instead of yielding
 * empty data.
 */
#include "tests/unit/signature/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vexu::test {

std::filesystem::path signing_fixtures() {
    const char* folder = std::getenv("VEXU_SIGNING_FIXTURES_DIR");
    if (!folder) throw std::runtime_error("VEXU_SIGNING_FIXTURES_DIR is not set; run the tests through ctest");
    return folder;
}

std::filesystem::path signing_fixture(const std::string& name) { return signing_fixtures() / name; }

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

const std::string& test_anchors_pem() {
    static const std::string pem = [] {
        std::vector<std::uint8_t> bytes = read_bytes(signing_fixture("anchors.pem"));
        return std::string(bytes.begin(), bytes.end());
    }();
    return pem;
}

std::shared_ptr<const platform::TrustedRoots> test_roots() {
    static const std::shared_ptr<const platform::TrustedRoots> roots = platform::read_trusted_roots(test_anchors_pem());
    return roots;
}

bool running_under_wine() {
#ifdef _WIN32
    // Wine's own ntdll exports this function and Windows' does not, so finding the name is enough;
    // it is not called.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

platform::CodeSignatureExpectation test_expectation() {
    return platform::CodeSignatureExpectation{VEXU_SIGNING_TEST_PUBLISHER, test_roots()};
}

}  // namespace vexu::test

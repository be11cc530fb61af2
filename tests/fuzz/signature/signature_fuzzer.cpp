// Feeds arbitrary bytes to the program-signature reader as the contents of a program file: the PE headers, the
// certificate table, the PKCS #7 signature, the signed digest, the counter-signatures and the chain.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/authenticode.h"

namespace {

// Trusting the test CA lets inputs derived from the signed fixtures get as far as the publisher check.
std::string anchors;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("VEXU_SIGNING_FIXTURES_DIR")) {
        std::ifstream file(std::string(folder) + "/anchors.pem", std::ios::binary);
        anchors.assign(std::istreambuf_iterator<char>(file), {});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexu::platform::signature::MemorySource source({data, size});
    (void)vexu::platform::signature::check_authenticode(source, {"VEXU Test Publisher", anchors});
    return 0;
}

// Feeds arbitrary bytes to the program-signature reader as the contents of a program file: the PE headers, the
// certificate table, the PKCS #7 signature, the signed digest, the counter-signatures and the chain. The signature
// of a program whose table the reader takes also goes through the tag's reader and writer: a tag written must read
// back, and once removed be gone.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/authenticode/authenticode.h"
#include "platform/authenticode/pe_image.h"
#include "platform/authenticode/tag_attribute.h"
#include "platform/authenticode/trusted_roots.h"

namespace {

// Trusting the test CA lets inputs derived from the signed fixtures get as far as the publisher check; the system's
// roots are left out, so that what an input reaches does not depend on this machine's CA bundle. Never freed: a
// global's destructor would run after OpenSSL's own clean-up at exit.
const std::shared_ptr<const vexu::platform::TrustedRoots>* roots = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string anchors;
    if (const char* folder = std::getenv("VEXU_SIGNING_FIXTURES_DIR")) {
        std::ifstream file(std::string(folder) + "/anchors.pem", std::ios::binary);
        anchors.assign(std::istreambuf_iterator<char>(file), {});
    }
    using vexu::platform::TrustedRoots;
    roots = new std::shared_ptr<const TrustedRoots>(
        std::make_shared<const TrustedRoots>(vexu::platform::SystemRoots{}, anchors));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexu::platform::pe::MemorySource source({data, size});
    (void)vexu::platform::signature::check_authenticode(source, {"VEXU Test Publisher", *roots});

    namespace signature = vexu::platform::signature;
    auto layout = signature::read_pe_signature(source);
    if (!layout.ok()) return 0;
    (void)signature::find_tag(layout.value().signature);
    const std::vector<std::uint8_t> value = signature::utf8_string_element("campaign=FUZZ");
    auto tagged = signature::with_tag_value(layout.value().signature, std::span(value));
    if (!tagged) return 0;
    if (signature::find_tag(*tagged) != "campaign=FUZZ") std::abort();
    auto cleared = signature::with_tag_value(*tagged, std::nullopt);
    if (!cleared || signature::find_tag(*cleared)) std::abort();
    (void)signature::with_signature({data, size}, layout.value(), *tagged);
    return 0;
}

/*
 * Reads the tag from a signed program's signature, and writes or removes it. Both paths have
 * read_pe_signature find the signature and then work on its DER bytes; reading turns every failure
 * into nothing, while re-tagging reports the reason and builds a new program, leaving its input
 * untouched.
 */
#include "platform/signature_tag.h"

#include "platform/authenticode/pe_image.h"
#include "platform/authenticode/program_file.h"
#include "platform/authenticode/tag_attribute.h"

namespace vexu::platform {
namespace {

std::string refusal_text(const SignatureRejection& rejection) {
    switch (rejection.problem) {
        case SignatureProblem::NotWindowsProgram: return "not a PE program file";
        case SignatureProblem::NotSigned: return "the program is not signed";
        default: return "the file is damaged: " + rejection.detail;
    }
}

}  // namespace

std::optional<std::string> read_signature_tag(const std::filesystem::path& program) {
    auto file = signature::ProgramFile::open(program);
    if (!file) return std::nullopt;
    auto layout = signature::read_pe_signature(*file.value(), kTaggedTableLimit);
    if (!layout.ok()) return std::nullopt;
    return signature::find_tag(layout.value().signature);
}

Result<std::vector<std::uint8_t>> retag_signed_program(std::span<const std::uint8_t> program,
                                                       std::optional<std::string_view> text) {
    // The table must be as the signature check takes it, so that the re-tagged program is one it still accepts.
    pe::MemorySource source(program);
    auto layout = signature::read_pe_signature(source);
    if (!layout.ok()) return make_error(refusal_text(layout.error()));

    // Kept in a local because the call below gets only a span of it. No text removes the tag,
    // whereas an empty text still writes one, as the element 0C 00.
    const std::vector<std::uint8_t> value = text ? signature::utf8_string_element(*text) : std::vector<std::uint8_t>{};
    auto der =
        signature::with_tag_value(layout.value().signature, text ? std::optional(std::span(value)) : std::nullopt);
    if (!der) return make_error("the program's signature cannot carry a tag: " + der.error().message);
    // read_signature_tag gives up on a table above this limit, so a larger one would carry a tag
    // that is never found.
    if (text && pe::kCertificateHeaderSize + der->size() > kTaggedTableLimit)
        return make_error("the program's signature is too large for the program to read a tag from it");
    return signature::with_signature(program, layout.value(), *der);
}

}  // namespace vexu::platform

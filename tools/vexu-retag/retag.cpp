#include "tools/vexu-retag/retag.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/attribution_text.h"
#include "base/unicode.h"
#include "base/utf8_path.h"
#include "platform/replace_file.h"
#include "platform/signature_tag.h"
#include "tools/vexu-retag/elf_sections.h"
#include "tools/vexu-retag/pe_sections.h"

namespace vexu::tools {
namespace {

Result<void> check_text(std::string_view text) {
    if (text.size() > kAttributionSlotSize)
        return make_error("the text is " + std::to_string(text.size()) + " bytes long; at most " +
                          std::to_string(kAttributionSlotSize) + " fit");
    if (!is_valid_utf8(text)) return make_error("the text is not valid UTF-8");
    return {};
}

Result<std::vector<std::uint8_t>> read_program(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("cannot read " + utf8_text(path));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error("cannot read " + utf8_text(path));
    return bytes;
}

// A format of program file that the tool re-tags, known by its first bytes, and the section its programs keep the
// slot in.
struct ProgramFormat {
    bool (*recognises)(std::span<const std::uint8_t> file);
    Result<ProgramLayout> (*read_sections)(std::span<const std::uint8_t> file);
    std::string_view slot_section;
};

constexpr ProgramFormat kFormats[] = {
    {is_elf_file, read_elf_sections, kAttributionElfSection},
    {is_pe_file, read_pe_sections, kAttributionPeSection},
};

bool overlap(const ProgramSection& a, const ProgramSection& b) {
    return a.file_size != 0 && b.file_size != 0 && a.offset < b.offset + b.file_size &&
           b.offset < a.offset + a.file_size;
}

// The file offset of the one slot. The section holds nothing but slots, each aligned as the compiler chose, and
// the zeros that pad it to its alignment (a PE section is padded at its end too), so bytes other than zeros after
// the first slot are a second one. Two slots would leave it open which one the program reads, so that is refused
// as firmly as none.
Result<std::uint64_t> find_slot(std::span<const std::uint8_t> program, const ProgramFormat& format,
                                const ProgramLayout& layout, const std::string& where) {
    std::string section_name(format.slot_section);
    const auto& sections = layout.sections;
    auto named = [&](const ProgramSection& section) { return section.name == section_name; };
    auto slot = std::find_if(sections.begin(), sections.end(), named);
    if (slot == sections.end()) return make_error(where + "the program has no attribution slot");
    if (std::find_if(slot + 1, sections.end(), named) != sections.end())
        return make_error(where + "the program has more than one attribution slot");
    if (slot->size < kAttributionSlotSize || slot->file_size < kAttributionSlotSize)
        return make_error(where + "the section " + section_name + " is too small for a slot");
    // Writing the slot must change no other section's bytes.
    for (auto other = sections.begin(); other != sections.end(); ++other)
        if (other != slot && overlap(*other, *slot))
            return make_error(where + "the file is damaged: the section " + section_name + " overlaps the section " +
                              other->name);
    auto after = program.subspan(slot->offset + kAttributionSlotSize, slot->file_size - kAttributionSlotSize);
    if (std::any_of(after.begin(), after.end(), [](std::uint8_t byte) { return byte != 0; }))
        return make_error(where + "the program has more than one attribution slot");
    return slot->offset;
}

// The program with its new text: in the slot, or in the signature of a signed program.
Result<std::vector<std::uint8_t>> retagged(std::vector<std::uint8_t> program, const RetagRequest& request) {
    std::string where = utf8_text(request.program) + ": ";
    auto format = std::find_if(std::begin(kFormats), std::end(kFormats),
                               [&](const ProgramFormat& f) { return f.recognises(program); });
    if (format == std::end(kFormats)) return make_error(where + "not an ELF or PE program file");
    auto layout = format->read_sections(program);
    if (!layout) return make_error(where + layout.error().message);

    // The signature's digest covers the slot, so a signed program carries its text in the part of its signature
    // that the signature does not cover, where it can change without breaking the signature.
    if (layout->signed_file) {
        auto tagged = platform::retag_signed_program(program, request.text);
        if (!tagged) return make_error(where + tagged.error().message);
        return std::move(*tagged);
    }
    if (!request.text)
        return make_error(where +
                          "the program is not signed, so its text is in its attribution slot, which --clear "
                          "cannot remove");
    const std::uint64_t offset = VEXU_TRY(find_slot(program, *format, *layout, where));
    AttributionSlot slot = fill_attribution_slot(*request.text);
    std::copy(slot.begin(), slot.end(), program.begin() + static_cast<std::ptrdiff_t>(offset));
    return program;
}

}  // namespace

Result<void> retag(const RetagRequest& request) {
    if (request.text) VEXU_TRY(check_text(*request.text));
    auto program = VEXU_TRY(retagged(VEXU_TRY(read_program(request.program)), request));

    std::error_code error;
    auto permissions = std::filesystem::status(request.program, error).permissions();
    if (error) return make_error("cannot read the permissions of " + utf8_text(request.program));
    const std::filesystem::path& target = request.output ? *request.output : request.program;
    return platform::replace_file(target, program, permissions);
}

}  // namespace vexu::tools

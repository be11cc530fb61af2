#include "tools/vexu-retag/retag.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "base/attribution_text.h"
#include "base/unicode.h"
#include "platform/replace_file.h"
#include "tools/vexu-retag/elf_sections.h"

namespace vexu::tools {
namespace {

Result<void> check_text(std::string_view text) {
    if (text.size() > kAttributionSlotSize)
        return make_error("the text is " + std::to_string(text.size()) + " bytes long; the slot holds at most " +
                          std::to_string(kAttributionSlotSize));
    if (!is_valid_utf8(text)) return make_error("the text is not valid UTF-8");
    return {};
}

Result<std::vector<std::uint8_t>> read_program(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error("cannot read " + path.string());
    return bytes;
}

// The file offset of the one slot. The section holds nothing but slots, so a bigger section means more than one,
// each aligned as the compiler chose; two slots would leave it open which one the program reads, so that is
// refused as firmly as none.
Result<std::uint64_t> find_slot(std::span<const std::uint8_t> program, const std::filesystem::path& path) {
    auto sections = read_elf_sections(program);
    if (!sections) return make_error(path.string() + ": " + sections.error().message);

    std::vector<ElfSection> slots;
    for (const auto& section : *sections)
        if (section.name == kAttributionSection) slots.push_back(section);
    std::string where = path.string() + ": ";
    if (slots.empty()) return make_error(where + "the program has no attribution slot");
    if (slots.size() > 1 || slots[0].size > kAttributionSlotSize)
        return make_error(where + "the program has more than one attribution slot");
    if (!slots[0].in_file || slots[0].size < kAttributionSlotSize)
        return make_error(where + "the section " + std::string(kAttributionSection) + " is too small for a slot");
    return slots[0].offset;
}

}  // namespace

Result<void> retag(const RetagRequest& request) {
    VEXU_TRY(check_text(request.text));
    auto program = VEXU_TRY(read_program(request.program));
    auto offset = VEXU_TRY(find_slot(program, request.program));

    AttributionSlot slot = fill_attribution_slot(request.text);
    std::copy(slot.begin(), slot.end(), program.begin() + static_cast<std::ptrdiff_t>(offset));

    std::error_code error;
    auto permissions = std::filesystem::status(request.program, error).permissions();
    if (error) return make_error("cannot read the permissions of " + request.program.string());
    const std::filesystem::path& target = request.output ? *request.output : request.program;
    if (auto written = platform::replace_file(target, program, permissions); !written)
        return make_error("cannot write " + target.string() + ": " + written.error().message);
    return {};
}

}  // namespace vexu::tools

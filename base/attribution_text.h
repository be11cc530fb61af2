#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexu {

// The attribution slot: a fixed field of the program file holding UTF-8 text followed by fill. Its width is fixed
// here and nowhere else records a length, so that a finished program can carry another text without rebuilding.
inline constexpr std::size_t kAttributionSlotSize = 74;
inline constexpr char kAttributionFill = '_';
// The program-file section that holds the slot and nothing else, where a tool finds it. ELF programs, finished
// ones among them, carry it under its full name. A PE image's section table keeps at most 8 bytes of a name:
// GNU ld cuts a longer one short, or with long names enabled moves it to the symbol string table, which the
// Windows loader never reads and a stripped program drops. So Windows programs name the section in 8 bytes.
// The file that defines the slot gives it the attributes VEXU_ATTRIBUTION_SLOT, which the build chooses for the
// target's format (base/CMakeLists.txt).
#define VEXU_ATTRIBUTION_ELF_SECTION ".vexu.attribution"
#define VEXU_ATTRIBUTION_PE_SECTION ".vexuatr"
inline constexpr std::string_view kAttributionElfSection = VEXU_ATTRIBUTION_ELF_SECTION;
inline constexpr std::string_view kAttributionPeSection = VEXU_ATTRIBUTION_PE_SECTION;
static_assert(kAttributionPeSection.size() <= 8);

using AttributionSlot = std::array<char, kAttributionSlotSize>;

// The slot content for `text`: the text, then fill to the slot's width. The text must fit.
constexpr AttributionSlot fill_attribution_slot(std::string_view text) {
    AttributionSlot slot{};
    slot.fill(kAttributionFill);
    for (std::size_t i = 0; i < text.size() && i < slot.size(); ++i) slot[i] = text[i];
    return slot;
}

// The slot's text without its trailing fill. The fill is removed one whole character at a time, and a fill
// character inside the text stays.
std::string_view trim_attribution_fill(std::string_view slot);

// The data of a string value as the registry stores it: UTF-16LE code units and one zero unit, so
// 2 x (units + 1) bytes. Each sequence of `text` that is not UTF-8 becomes U+FFFD.
std::vector<std::uint8_t> registry_string_data(std::string_view text);

}  // namespace vexu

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
// The program-file section that holds the slot and nothing else, where a tool finds it.
#define VEXU_ATTRIBUTION_SECTION ".vexu.attribution"
inline constexpr std::string_view kAttributionSection = VEXU_ATTRIBUTION_SECTION;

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

/*
 * Follows an attribution text from the fixed-width slot to the bytes of a registry string. Each
 * row fills a slot, has trim_attribution_fill cut the trailing underscores, and passes the result
 * to registry_string_data, whose output must be UTF-16LE with a terminator. A last test reads the
 * text through read_attribution_text, which must agree with the program's default slot.
 */
#include "base/attribution_text.h"

#include <gtest/gtest.h>

#include <string>

#include "host/attribution.h"

namespace vexu::host {
namespace {

// The expected value bytes, built from a UTF-16 literal so that the compiler, not the code under test, does the
// encoding.
std::vector<std::uint8_t> utf16le_with_terminator(std::u16string_view units) {
    // Low byte first: U+20AC becomes AC 20. The two zero bytes at the end are the terminator, so
    // even an empty text gives 2 bytes.
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Content has to fill the slot exactly, so callers pad with underscores themselves. A wrong length
// is reported, and the copy is still bounded by the shorter of the two sizes. EXPECT is used
// because ASSERT cannot return from a function that yields a value.
AttributionSlot slot_of(std::string_view content) {
    AttributionSlot slot{};
    EXPECT_EQ(content.size(), slot.size()) << "a case's slot must be exactly the slot's width";
    std::copy_n(content.begin(), std::min(content.size(), slot.size()), slot.begin());
    return slot;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct RecordCase {
    const char* name;
    AttributionSlot slot;
    std::string_view text;
    std::u16string_view units;
    // Size in bytes, terminator included: 38 units give (38 + 1) * 2 = 78.
    std::size_t value_size;
};

class AttributionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(AttributionRecord, TrimsTheFillAndEncodesTheTextWithItsTerminator) {
    const RecordCase& c = GetParam();
    // The size is passed explicitly because a full slot has no NUL to end it.
    std::string_view text = trim_attribution_fill(std::string_view(c.slot.data(), c.slot.size()));
    EXPECT_EQ(text, c.text);
    std::vector<std::uint8_t> value = registry_string_data(text);
    EXPECT_EQ(value, utf16le_with_terminator(c.units));
    EXPECT_EQ(value.size(), c.value_size);
}

// Sizes follow UTF-16 units, not UTF-8 bytes: the fox takes 4 bytes in the slot but 2 units, so
// "fox=" plus the pair is 6 units and 14 bytes with the terminator. Underscores inside a text
// stay, as in A_B, while those at its end cannot be told from fill and are cut.
INSTANTIATE_TEST_SUITE_P(
    Slots, AttributionRecord,
    testing::Values(
        RecordCase{"DefaultSlotOfTheProgram", read_attribution_slot(), "campaign=PARTNER_CN&source=reuters.com",
                   u"campaign=PARTNER_CN&source=reuters.com", 78},
        RecordCase{"OnlyFill", slot_of(repeat('_', 74)), "", u"", 2},
        RecordCase{"NoFillIsWrittenWhole", slot_of("campaign=SPRING&source=" + repeat('x', 51)),
                   "campaign=SPRING&source=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                   u"campaign=SPRING&source=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 150},
        RecordCase{"TrailingUnderscoresOfTheTextGoToo", slot_of("campaign=A_B&source=x.org___" + repeat('_', 46)),
                   "campaign=A_B&source=x.org", u"campaign=A_B&source=x.org", 52},
        RecordCase{"TwoByteCharacterBeforeTheFill", slot_of("source=caf\xC3\xA9" + repeat('_', 62)),
                   "source=caf\xC3\xA9", u"source=caf\u00E9", 24},
        RecordCase{
            "ThreeByteCharacterEndingAFullSlot", slot_of(repeat('a', 71) + "\xE2\x82\xAC"),
            std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xE2\x82\xAC"),
            u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u20AC", 146},
        RecordCase{"BeyondTheBasicPlaneBecomesASurrogatePair", slot_of("fox=\xF0\x9F\xA6\x8A" + repeat('_', 66)),
                   "fox=\xF0\x9F\xA6\x8A", u"fox=\U0001F98A", 14}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The test program's own file, an ELF program or an unsigned Windows one, carries no signature tag, so its slot's
// text is its attribution text.
TEST(AttributionText, IsTheSlotsTextForAProgramFileWithoutATag) {
    // The same text stands in the DefaultSlotOfTheProgram row, so a change of the default slot has
    // to be made in both places.
    EXPECT_EQ(read_attribution_text(), "campaign=PARTNER_CN&source=reuters.com");
}

}  // namespace
}  // namespace vexu::host

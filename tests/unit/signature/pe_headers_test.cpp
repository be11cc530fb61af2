/*
 * Builds a tiny program image in memory and checks how the header reader takes it, both intact and
 * with one thing broken at a time. Each damage starts from a fresh small_image, is applied to it,
 * and must come back from problem_reading with the expected fault and text. The intact image is
 * then read field by field against the same offset constants that built it, and once more after
 * being switched to the 32-bit layout. No fixture files are needed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/authenticode/pe_headers.h"

namespace vexu::test {
namespace {

namespace pe = platform::pe;
using Bytes = std::vector<std::uint8_t>;

// Writes the low `size` bytes of `value`, lowest byte first, as PE fields are stored: 0x20B in 2
// bytes becomes 0B 02. `size` must be at most 4, the width of `value`; at() throws if a write
// would leave the image.
void put(Bytes& b, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) b.at(at + std::size_t(i)) = std::uint8_t(value >> (8 * i));
}

// A small PE32+ image as a linker lays one out: the MZ header leading to the PE header at 0x80, an optional header
// with all 16 data directories, a certificate table of 16 bytes at the end, and two sections whose data follows
// the headers.
constexpr std::size_t kPe = 0x80;
// The 4-byte PE signature and the 20-byte file header come first, so the optional header starts at
// 152. Its 112 fixed bytes put the directories at 264, and 16 entries of 8 bytes put the section
// table at 392. Two section headers of 40 bytes end at 472, below the section data at 512.
constexpr std::size_t kOptional = kPe + 24;
constexpr std::size_t kOptionalSize = 112 + 16 * 8;
constexpr std::size_t kDirectories = kOptional + 112;
constexpr std::size_t kSections = kOptional + kOptionalSize;
constexpr std::size_t kSectionData = 0x200;

Bytes small_image() {
    // 784 bytes in all: 512 for the headers, two sections of 128 and the 16-byte table. Fields not
    // set below stay zero.
    Bytes b(kSectionData + 0x100 + 16, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put(b, 0x3C, kPe, 4);
    b[kPe] = 'P';
    b[kPe + 1] = 'E';
    put(b, kPe + 4 + 2, 2, 2);  // sections
    put(b, kPe + 4 + 16, kOptionalSize, 2);
    put(b, kOptional, 0x20B, 2);
    // The directory count is the last fixed field, right before the directories themselves.
    put(b, kDirectories - 4, 16, 4);
    // Entry 4 is the certificate table's: its address, here 768, then its size. The address is an
    // offset in the file, just where the second section's data ends.
    put(b, kDirectories + 4 * 8, std::uint32_t(b.size() - 16), 4);
    put(b, kDirectories + 4 * 8 + 4, 16, 4);
    const char* names[] = {".text", ".vexuatr"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = kSections + i * 40;
        // The name field holds 8 bytes, which ".vexuatr" fills completely, leaving no terminating
        // zero; a reader that relies on one would run on into the size that follows.
        for (std::size_t c = 0; names[i][c]; ++c) b[at + c] = std::uint8_t(names[i][c]);
        put(b, at + 8, 0x60, 4);                                     // size in memory
        put(b, at + 16, 0x80, 4);                                    // size in the file
        put(b, at + 20, std::uint32_t(kSectionData + i * 0x80), 4);  // where in the file
    }
    return b;
}

struct Damage {
    // Also becomes the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::function<void(Bytes&)> apply;
    pe::Fault fault;
    const char* detail;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

// Everything the headers say is checked against the file before it is used: each of these refuses the image for
// its own reason instead of reading past the end or wrapping around.
const Damage kDamages[] = {
    {"empty", [](Bytes& b) { b.clear(); }, pe::Fault::NotPe, ""},
    {"no_mz", [](Bytes& b) { b[1] = 'X'; }, pe::Fault::NotPe, ""},
    {"cut_inside_the_mz_header", [](Bytes& b) { b.resize(0x3E); }, pe::Fault::CutShort, "the MZ header is cut short"},
    {"pe_header_past_the_end", [](Bytes& b) { put(b, 0x3C, std::uint32_t(b.size() - 10), 4); }, pe::Fault::CutShort,
     "the PE header is missing or cut short"},
    {"pe_header_pointer_wraps", [](Bytes& b) { put(b, 0x3C, 0xFFFFFFFFu, 4); }, pe::Fault::CutShort,
     "the PE header is missing or cut short"},
    {"cut_inside_the_pe_header", [](Bytes& b) { b.resize(kPe + 10); }, pe::Fault::CutShort,
     "the PE header is missing or cut short"},
    {"no_pe_signature", [](Bytes& b) { b[kPe + 2] = 1; }, pe::Fault::NotPe, "the MZ header leads to no PE header"},
    {"optional_header_past_the_end", [](Bytes& b) { put(b, kPe + 4 + 16, 0xFFFF, 2); }, pe::Fault::Damaged,
     "the optional header is cut short"},
    {"no_optional_header", [](Bytes& b) { put(b, kPe + 4 + 16, 0, 2); }, pe::Fault::Damaged,
     "the optional header has an unknown format"},
    {"unknown_optional_header", [](Bytes& b) { put(b, kOptional, 0x107, 2); }, pe::Fault::Damaged,
     "the optional header has an unknown format"},
    {"optional_header_ends_before_its_directories", [](Bytes& b) { put(b, kPe + 4 + 16, 100, 2); }, pe::Fault::Damaged,
     "the optional header is too short"},
    {"directories_run_past_the_optional_header", [](Bytes& b) { put(b, kPe + 4 + 16, 112 + 4 * 8 + 4, 2); },
     pe::Fault::Damaged, "the data directories run past the optional header"},
    {"section_count_past_the_end", [](Bytes& b) { put(b, kPe + 4 + 2, 0xFFFF, 2); }, pe::Fault::Damaged,
     "the section table runs past the end of the file"},
    {"cut_inside_the_section_table", [](Bytes& b) { b.resize(kSections + 50); }, pe::Fault::Damaged,
     "the section table runs past the end of the file"},
    {"section_data_wraps", [](Bytes& b) { put(b, kSections + 20, 0xFFFFFFF0u, 4); }, pe::Fault::Damaged,
     "a section's data runs past the end of the file"},
    {"section_size_overflows", [](Bytes& b) { put(b, kSections + 40 + 16, 0xFFFFFFFFu, 4); }, pe::Fault::Damaged,
     "a section's data runs past the end of the file"},
    {"section_data_inside_the_headers", [](Bytes& b) { put(b, kSections + 20, kSections, 4); }, pe::Fault::Damaged,
     "a section's data overlaps its headers"},
};

// Reads what every user of the reader reads: the headers, the certificate table's entry and the sections.
std::optional<pe::Problem> problem_reading(const Bytes& bytes) {
    pe::MemorySource source(bytes);
    // Later reads depend on the headers, so the first problem ends the reading. A damage that
    // breaks several things is therefore reported by the earliest step that notices it.
    auto headers = pe::read_headers(source);
    if (!headers) return headers.error();
    // Only a failed read counts as a problem here; an entry that is merely absent is a success
    // holding nothing.
    if (auto entry = pe::read_directory(source, *headers, pe::kCertificateTableDirectory); !entry) return entry.error();
    if (auto sections = pe::read_section_headers(source, *headers); !sections) return sections.error();
    return std::nullopt;
}

class PeHeaders : public testing::TestWithParam<Damage> {};

TEST_P(PeHeaders, RefusesEachDamageForItsReason) {
    Bytes bytes = small_image();
    GetParam().apply(bytes);
    const auto problem = problem_reading(bytes);
    // An image that reads without any problem must stop here, since the checks below look inside
    // the optional.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->fault, GetParam().fault);
    EXPECT_EQ(problem->detail, GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Damages, PeHeaders, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(PeHeadersOfAnIntactImage, GiveTheFieldsWhereTheyAre) {
    const Bytes bytes = small_image();
    pe::MemorySource source(bytes);
    auto headers = pe::read_headers(source);
    ASSERT_TRUE(headers) << headers.error().detail;
    EXPECT_EQ(headers->checksum_offset, kOptional + 64);
    EXPECT_EQ(headers->directory_count, 16u);
    EXPECT_EQ(headers->section_table_offset, kSections);

    auto entry = pe::read_directory(source, *headers, pe::kCertificateTableDirectory);
    ASSERT_TRUE(entry && entry->has_value());
    EXPECT_EQ((*entry)->entry_offset, kDirectories + 4 * 8);
    EXPECT_EQ((*entry)->address, bytes.size() - 16);
    EXPECT_EQ((*entry)->size, 16u);
    // An entry beyond those the header counts is absent, not read from whatever follows.
    auto beyond = pe::read_directory(source, *headers, 16);
    // Index 16 is the first past the count of 16. Its place would be 264 + 16 * 8 = 392, where the
    // section table starts, so reading it would take the first section's name for an address and a
    // size.
    ASSERT_TRUE(beyond);
    EXPECT_FALSE(beyond->has_value());

    auto sections = pe::read_section_headers(source, *headers);
    ASSERT_TRUE(sections) << sections.error().detail;
    ASSERT_EQ(sections->size(), 2u);
    // The second section is the one checked because its values show that the reader steps by 40
    // bytes per header: its data lies at 0x280, not at the first section's 0x200.
    EXPECT_EQ((*sections)[1].name, ".vexuatr");
    EXPECT_EQ((*sections)[1].virtual_size, 0x60u);
    EXPECT_EQ((*sections)[1].raw_size, 0x80u);
    EXPECT_EQ((*sections)[1].raw_offset, kSectionData + 0x80);
}

// The 32-bit layout keeps its data directories 16 bytes earlier.
TEST(PeHeadersOfAnIntactImage, FindThe32BitDirectories) {
    Bytes bytes = small_image();
    // The format number alone selects the layout. The count then sits at 92 instead of 108, and 5
    // differs from the 16 still stored at the old place, so a reader using the wrong offset is
    // caught.
    put(bytes, kOptional, 0x10B, 2);
    put(bytes, kOptional + 92, 5, 4);
    pe::MemorySource source(bytes);
    auto headers = pe::read_headers(source);
    ASSERT_TRUE(headers) << headers.error().detail;
    EXPECT_EQ(headers->directories_offset, kOptional + 96);
    EXPECT_EQ(headers->directory_count, 5u);
}

}  // namespace
}  // namespace vexu::test

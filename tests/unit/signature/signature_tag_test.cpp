#include "platform/signature_tag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/authenticode/pe_image.h"
#include "platform/authenticode/tag_attribute.h"
#include "platform/code_signature.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace signature = platform::signature;

signature::PeSignatureLayout layout_of(const Bytes& program) {
    platform::pe::MemorySource source(program);
    auto layout = signature::read_pe_signature(source);
    if (!layout.ok()) ADD_FAILURE() << "not a signed program: " << layout.error().detail;
    return layout.ok() ? layout.value() : signature::PeSignatureLayout{};
}

// What the signature check says of the program, as a file: nothing when it accepts it, signed by the tests'
// publisher.
std::optional<std::string> rejection_of(const Bytes& program) {
    testing::TestHome home;
    const auto file = home.tmp() / "checked.exe";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    auto verified = platform::verify_code_signature(file, test_expectation());
    return verified ? std::nullopt : std::optional(verified.error().message);
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Every byte before the certificate table is the original's but the checksum and the table's size, and the
// checksum is right for the new file.
void expect_only_the_signatures_unsigned_part_changed(const Bytes& original, const Bytes& changed) {
    const auto before = layout_of(original);
    const auto after = layout_of(changed);
    ASSERT_EQ(after.table_offset, before.table_offset);
    ASSERT_GE(changed.size(), after.table_offset);
    Bytes expected(original.begin(), original.begin() + std::ptrdiff_t(before.table_offset));
    Bytes actual(changed.begin(), changed.begin() + std::ptrdiff_t(after.table_offset));
    for (Bytes* bytes : {&expected, &actual})
        for (std::size_t field : {before.checksum_offset, before.security_entry_offset + 4})
            std::fill_n(bytes->begin() + std::ptrdiff_t(field), 4, 0);
    EXPECT_EQ(actual, expected);
    Bytes zeroed = changed;
    std::fill_n(zeroed.begin() + std::ptrdiff_t(after.checksum_offset), 4, 0);
    EXPECT_EQ(get32(changed, after.checksum_offset), signature::pe_checksum(zeroed));
}

std::optional<std::string> tag_read_from(const Bytes& program, const testing::TestHome& home) {
    const auto file = home.tmp() / "program.exe";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    return platform::read_signature_tag(file);
}

struct Step {
    const char* what;
    std::optional<std::string> text;
};

// Two texts, the second as long as a slot and with characters of two, three and four bytes, then none.
static_assert(sizeof "campaign=\xC3\x89T\xC3\x89&source=\xE4\xBE\x8B.jp\xF0\x9F\xA6\x8A" - 1 + 42 == 74);
const Step kSteps[] = {
    {"tagged", "campaign=AUTUMN&source=lemonde.fr"},
    {"tagged again", "campaign=\xC3\x89T\xC3\x89&source=\xE4\xBE\x8B.jp\xF0\x9F\xA6\x8A" + std::string(42, 'x')},
    {"cleared", std::nullopt},
};

class SignatureTagging : public ::testing::TestWithParam<const char*> {};

// The signatures cover the image by the signer's digest and signature, nested in time stamps, a second kind of
// digest and a 32-bit program; each step keeps the signature valid for the same publisher and reads back its text.
TEST_P(SignatureTagging, KeepsTheSignatureAndReadsBackEachText) {
    if (std::string_view(GetParam()).starts_with("expired-") && running_under_wine()) GTEST_SKIP() << kNoTimeStamps;
    const Bytes original = read_bytes(signing_fixture(GetParam()));
    ASSERT_EQ(rejection_of(original), std::nullopt);
    testing::TestHome home;
    EXPECT_EQ(tag_read_from(original, home), std::nullopt);
    Bytes program = original;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        auto tagged = platform::retag_signed_program(program, step.text);
        ASSERT_TRUE(tagged.ok()) << tagged.error().message;
        program = std::move(*tagged);
        ASSERT_EQ(program.size() % 8, 0u);
        expect_only_the_signatures_unsigned_part_changed(original, program);
        EXPECT_EQ(rejection_of(program), std::nullopt);
        EXPECT_EQ(tag_read_from(program, home), step.text);
    }
    EXPECT_TRUE(program == original) << "without its tag the program is not the file as it was signed";
}

INSTANTIATE_TEST_SUITE_P(Signed, SignatureTagging,
                         ::testing::Values("good.exe", "good-sha1.exe", "good-pe32.exe", "expired-timestamped.exe",
                                           "expired-legacy-timestamped.exe"),
                         [](const auto& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// good.exe with a tag whose one value is `value`, a whole DER element, or whose values are several.
Bytes with_raw_tag(const Bytes& program, const Bytes& value) {
    const auto layout = layout_of(program);
    auto der = signature::with_tag_value(layout.signature, std::span(value));
    if (!der) ADD_FAILURE() << der.error().message;
    return der ? signature::with_signature(program, layout, *der) : program;
}

Bytes element(std::uint8_t tag, const std::string& content) {
    Bytes out = signature::utf8_string_element(content);
    out[0] = tag;
    return out;
}

struct DamagedTag {
    const char* name;
    std::function<Bytes(const Bytes& signed_program)> make;
    bool still_verifies;
};

void PrintTo(const DamagedTag& c, std::ostream* out) { *out << c.name; }

constexpr std::uint8_t kUtf8String = 0x0C;

const DamagedTag kDamagedTags[] = {
    {"TooLong", [](const Bytes& p) { return with_raw_tag(p, element(kUtf8String, std::string(75, 'x'))); }, true},
    {"NotUtf8", [](const Bytes& p) { return with_raw_tag(p, element(kUtf8String, "campaign=caf\xC3")); }, true},
    {"NotAUtf8String", [](const Bytes& p) { return with_raw_tag(p, element(0x13, "campaign=PRINTABLE")); }, true},
    {"TwoValues",
     [](const Bytes& p) {
         Bytes values = element(kUtf8String, "campaign=ONE");
         const Bytes second = element(kUtf8String, "campaign=TWO");
         values.insert(values.end(), second.begin(), second.end());
         return with_raw_tag(p, values);
     },
     true},
    // Too large a table for the program to read at start, for the zeros that pad its entry, though still one the
    // signature check takes.
    {"InATableOverTheLimit",
     [](const Bytes& p) {
         Bytes program = *platform::retag_signed_program(p, "campaign=BIG");
         const auto layout = layout_of(program);
         const auto grown = std::uint32_t(program.size() - layout.table_offset + platform::kTaggedTableLimit);
         program.resize(layout.table_offset + grown, 0);
         put32(program, layout.table_offset, grown);
         put32(program, layout.security_entry_offset + 4, grown);
         return program;
     },
     true},
    // The text's length counts one byte more than its attribute holds.
    {"LongerThanItsAttribute",
     [](const Bytes& p) {
         Bytes program = *platform::retag_signed_program(p, "campaign=CUT");
         const std::string text = "campaign=CUT";
         auto at = std::search(program.begin(), program.end(), text.begin(), text.end());
         at[-1] += 1;
         return program;
     },
     false},
    // A program cut inside its tag: the table runs past the end of the file.
    {"CutShort",
     [](const Bytes& p) {
         Bytes program = *platform::retag_signed_program(p, "campaign=CUT");
         program.resize(program.size() - 16);
         return program;
     },
     false},
};

class DamagedSignatureTags : public ::testing::TestWithParam<DamagedTag> {};

// The program reads no tag, so that its slot's text is its attribution text; what the signature check says of it
// is as before.
TEST_P(DamagedSignatureTags, AreNotRead) {
    const Bytes program = GetParam().make(read_bytes(signing_fixture("good.exe")));
    ASSERT_FALSE(program.empty());
    testing::TestHome home;
    EXPECT_EQ(tag_read_from(program, home), std::nullopt);
    EXPECT_EQ(!rejection_of(program), GetParam().still_verifies) << rejection_of(program).value_or("accepted");
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSignatureTags, ::testing::ValuesIn(kDamagedTags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignatureTag, NoneIsReadFromFilesThatAreNotSignedPrograms) {
    for (const char* name : {"unsigned.exe", "not-windows.exe", "appended.exe", "missing.exe"})
        EXPECT_EQ(platform::read_signature_tag(signing_fixture(name)), std::nullopt) << name;
    EXPECT_EQ(platform::read_signature_tag(signing_fixtures()), std::nullopt) << "a folder";
}

// A program the signature check refuses for its table is not re-tagged into one it might accept.
TEST(SignatureTag, DamagedOrUnsignedProgramsAreNotReTagged) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"unsigned.exe", "the program is not signed"},
        {"appended.exe", "the file is damaged: the certificate table is not at the end of the file"},
        {"truncated.exe", "the file is damaged: the certificate table runs past the end of the file"},
    };
    for (const auto& c : cases) {
        auto tagged = platform::retag_signed_program(read_bytes(signing_fixture(c.file)), "campaign=X");
        ASSERT_FALSE(tagged.ok()) << c.file;
        EXPECT_EQ(tagged.error().message, c.message);
    }
}

}  // namespace
}  // namespace vexu::test

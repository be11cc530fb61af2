/*
 * Runs the finished vexu-retag program as a child process and judges it by its exit code, its
 * messages and the bytes it leaves behind. Unsigned programs are copied into a temporary home;
 * after a change their slot is read back with objcopy and the other bytes are compared with the
 * original. Refusals go through expect_refused, which tries an input with and without --output.
 * Damaged Windows programs are made by cutting a good one short or changing its headers, located
 * by a small PE reader of the tests' own. A signed program carries the text in its signature, so
 * there the tag is read back and the signature verified.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/code_signature.h"
#include "platform/signature_tag.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::testing {
namespace {

namespace fs = std::filesystem;

// Counted in bytes, not characters: a text of 74 bytes fills the slot and one of 75 is refused.
constexpr std::size_t kSlotSize = 74;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    std::optional<int> exit_code;
    std::string messages;
};

// Runs the tool with its standard error joined to the output, so that a test reads its messages.
Outcome retag(const std::vector<std::string>& arguments) {
    // The shell takes the program as $0 and the rest as $@. The quotes keep each argument whole,
    // so an empty text still arrives as one argument, and exec puts the tool in the shell's place,
    // so the exit code is the tool's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VEXU_RETAG_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandOutput result = run_command(argv);
    return {result.status.exit_code, result.output};
}

// A program-file format the tool re-tags: a finished program of it with one slot, and the binary utilities' name
// for the slot's section.
struct ProgramFormat {
    const char* name;
    const char* program;
    const char* objcopy;
    const char* section;
};

const ProgramFormat kElf{"elf", VEXU_INSTALLER_PROGRAM, "objcopy", ".vexu.attribution"};
const ProgramFormat kPe{"pe", VEXU_PE_SLOT_PROGRAM, VEXU_PE_OBJCOPY, ".vexuatr"};

// The slot section's bytes as the binary utilities see them, independently of the tool's own reading.
std::string slot_section(const ProgramFormat& format, const fs::path& program, const fs::path& scratch) {
    fs::path out = scratch / "slot.bin";
    // A dump left by an earlier call must not be read as this one's result if objcopy fails.
    fs::remove(out);
    CommandOutput dumped = run_command({format.objcopy, "-O", "binary", std::string("--only-section=") + format.section,
                                        program.string(), out.string()});
    EXPECT_EQ(dumped.status.exit_code, 0) << dumped.output;
    return read_file(out);
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The text must not be longer than the slot, or the unsigned subtraction wraps round. For
// campaign=X, 10 bytes long, 64 underscores follow; a full text gets none.
std::string filled(const std::string& text) { return text + std::string(kSlotSize - text.size(), '_'); }

class RetagTool : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = home_.tmp() / (std::string("program-") + format().name);
        fs::copy_file(format().program, program_);
        original_ = read_file(program_);
    }

    virtual const ProgramFormat& format() const { return kElf; }

    // Every byte outside the slot is the original's, and the section holds the slot and the zeros that pad it.
    void expect_only_the_slot_changed(const fs::path& changed, const std::string& text) {
        std::string section = slot_section(format(), changed, home_.tmp());
        EXPECT_EQ(section.substr(0, kSlotSize), filled(text));
        EXPECT_EQ(section.find_first_not_of('\0', kSlotSize), std::string::npos);
        std::string bytes = read_file(changed);
        ASSERT_EQ(bytes.size(), original_.size());
        std::size_t slot_at = bytes.find(filled(text));
        ASSERT_NE(slot_at, std::string::npos);
        EXPECT_EQ(bytes.substr(0, slot_at), original_.substr(0, slot_at));
        EXPECT_EQ(bytes.substr(slot_at + kSlotSize), original_.substr(slot_at + kSlotSize));
    }

    TestHome home_;
    fs::path program_;
    std::string original_;
};

struct RetagText {
    const char* name;
    std::string text;
};

class RetagTexts : public RetagTool, public ::testing::WithParamInterface<std::tuple<ProgramFormat, RetagText>> {
protected:
    const ProgramFormat& format() const override { return std::get<0>(GetParam()); }
    const std::string& text() const { return std::get<1>(GetParam()).text; }
};

TEST_P(RetagTexts, WriteACopyWithTheTextAndFillAndLeaveTheProgramAlone) {
    fs::path copy = home_.tmp() / "copy";
    Outcome outcome = retag({"--output", copy.string(), program_.string(), text()});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
    expect_only_the_slot_changed(copy, text());
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(program_).permissions());
    EXPECT_EQ(read_file(program_), original_);
}

TEST_P(RetagTexts, RewriteTheProgramItselfWithoutOutput) {
    Outcome outcome = retag({program_.string(), text()});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
    expect_only_the_slot_changed(program_, text());
    EXPECT_TRUE((fs::status(program_).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// The non_ascii text mixes characters of two, three and four bytes: 25 characters in 32 bytes, so
// 42 fill bytes follow. Counting characters instead would give 49 and overrun the slot.
INSTANTIATE_TEST_SUITE_P(
    Texts, RetagTexts,
    ::testing::Combine(
        ::testing::Values(kElf, kPe),
        ::testing::Values(RetagText{"campaign", "campaign=AUTUMN&source=lemonde.fr"}, RetagText{"empty", ""},
                          RetagText{"full_slot", std::string(kSlotSize, 'x')},
                          RetagText{"non_ascii", "campaign=\xC3\x89T\xC3\x89&source=\xE4\xBE\x8B.jp\xF0\x9F\xA6\x8A"})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// Each refusal says why, leaves the file byte for byte as it was and writes no copy, in place or not.
void expect_refused(const fs::path& target, const std::string& text, const char* message, const fs::path& folder,
                    const fs::path& kept) {
    std::string before = read_file(target);
    fs::path copy = folder / "copy";
    for (bool to_copy : {true, false}) {
        std::vector<std::string> arguments = {target.string(), text};
        if (to_copy) arguments.insert(arguments.begin(), {"--output", copy.string()});
        Outcome outcome = retag(arguments);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.messages.find(message), std::string::npos) << outcome.messages;
        EXPECT_EQ(read_file(target), before);
        EXPECT_FALSE(fs::exists(copy));
    }
    // Looks for files the tool might have written under another name, such as a temporary one. The
    // folder may therefore hold nothing but the target and the kept file when this function is
    // called.
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == kept.filename() || name == target.filename()) << "left behind: " << name;
    }
}

enum class Target { Installer, NoSlot, TwoSlots, PeNoSlot, PeTwoSlots, TextFile, TruncatedInstaller };

struct Refusal {
    const char* name;
    Target target;
    std::string text;
    const char* message;
};

class RetagRefusals : public RetagTool, public ::testing::WithParamInterface<Refusal> {
protected:
    fs::path target_file(Target target) {
        fs::path path = home_.tmp() / "target";
        switch (target) {
            case Target::Installer: return program_;
            case Target::NoSlot: fs::copy_file(VEXU_NO_SLOT_PROGRAM, path); break;
            case Target::TwoSlots: fs::copy_file(VEXU_TWO_SLOTS_PROGRAM, path); break;
            case Target::PeNoSlot: fs::copy_file(VEXU_PE_NO_SLOT_PROGRAM, path); break;
            case Target::PeTwoSlots: fs::copy_file(VEXU_PE_TWO_SLOTS_PROGRAM, path); break;
            // The script contains campaign= on purpose: finding such a text in a file must not be
            // enough to take it for a program with a slot.
            case Target::TextFile: std::ofstream(path) << "#!/bin/sh\necho campaign=PARTNER_CN\n"; break;
            // The first 4096 bytes still begin as the installer does, so the file must be refused
            // as damaged and not as an unknown format.
            case Target::TruncatedInstaller: std::ofstream(path, std::ios::binary) << original_.substr(0, 4096); break;
        }
        return path;
    }
};

TEST_P(RetagRefusals, ExplainAndTouchNothing) {
    const Refusal& c = GetParam();
    expect_refused(target_file(c.target), c.text, c.message, home_.tmp(), program_);
}

// 38 characters of two bytes each would fit if characters were counted, but they make 76 bytes.
// The byte C3 opens a two-byte character whose second byte is missing. C0 AF spells a slash in two
// bytes where UTF-8 demands one, and ED A0 80 encodes the surrogate U+D800, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetagRefusals,
    ::testing::Values(
        Refusal{"TextOneByteTooLong", Target::Installer, std::string(kSlotSize + 1, 'x'), "75 bytes long"},
        Refusal{"FewerCharactersThanTheSlotButMoreBytes", Target::Installer, repeat("\xC3\xA9", 38), "76 bytes long"},
        Refusal{"CharacterCutInHalf", Target::Installer, "campaign=caf\xC3", "not valid UTF-8"},
        Refusal{"OverlongEncoding", Target::Installer, "campaign=\xC0\xAF", "not valid UTF-8"},
        Refusal{"EncodedSurrogate", Target::Installer, "campaign=\xED\xA0\x80", "not valid UTF-8"},
        Refusal{"ProgramWithoutSlot", Target::NoSlot, "campaign=X", "no attribution slot"},
        Refusal{"ProgramWithTwoSlots", Target::TwoSlots, "campaign=X", "more than one attribution slot"},
        Refusal{"WindowsProgramWithoutSlot", Target::PeNoSlot, "campaign=X", "no attribution slot"},
        Refusal{"WindowsProgramWithTwoSlots", Target::PeTwoSlots, "campaign=X", "more than one attribution slot"},
        Refusal{"NotAProgram", Target::TextFile, "campaign=X", "not an ELF or PE program file"},
        Refusal{"TruncatedProgram", Target::TruncatedInstaller, "campaign=X", "damaged"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Where the fields of a PE file that the damage below changes are, read here independently of the tool.
struct PeFields {
    std::size_t coff = 0;      // the COFF header, after the "PE\0\0" signature
    std::size_t optional = 0;  // the optional header
    std::size_t sections = 0;  // the section table
};

// Reads four bytes, low byte first, so 78 56 34 12 gives 0x12345678, and at() throws past the end
// of the file. For a 16-bit field the callers mask off the upper half, which belongs to whatever
// follows the field.
std::uint32_t get32(const std::string& file, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(file.at(at + i))) << (8 * i);
    return value;
}

void put(std::string& file, std::size_t at, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) file.at(at + i) = char(value >> (8 * i) & 0xFF);
}

// The number at 0x3C leads to the four-byte signature; the COFF header of 20 bytes follows, and
// its field at offset 16 gives the size of the optional header. With 0x80 at 0x3C and a size of
// 0xF0, the results are 0x84, 0x98 and 0x188. The numbers are taken as they stand, so a damage
// looks up its offsets before it changes the headers.
PeFields pe_fields(const std::string& file) {
    PeFields fields;
    fields.coff = get32(file, 0x3C) + 4;
    fields.optional = fields.coff + 20;
    fields.sections = fields.optional + (get32(file, fields.coff + 16) & 0xFFFF);
    return fields;
}

// The offset of the named section's entry in the section table.
std::size_t section_entry(const std::string& file, std::string_view name) {
    PeFields fields = pe_fields(file);
    std::size_t count = get32(file, fields.coff + 2) & 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = fields.sections + i * 40;
        // The name field is 8 bytes long: a shorter name is padded with zeros, and one of 8 has no
        // terminator. The second condition keeps .text from matching a longer name that begins
        // alike, and for .vexuatr it does not look beyond the field.
        if (std::string_view(file).substr(at, 8).substr(0, name.size()) == name &&
            (name.size() == 8 || file.at(at + name.size()) == '\0'))
            return at;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

constexpr std::size_t kRawDataPointer = 20;

struct PeDamage {
    const char* name;
    void (*damage)(std::string& file);
    const char* message;
};

class RetagDamagedWindowsPrograms : public RetagTool, public ::testing::WithParamInterface<PeDamage> {
protected:
    const ProgramFormat& format() const override { return kPe; }
};

// A hostile or damaged Windows program is refused with the reason, before anything is written, and never read
// past its end.
TEST_P(RetagDamagedWindowsPrograms, ExplainAndTouchNothing) {
    std::string bytes = original_;
    GetParam().damage(bytes);
    ASSERT_NE(bytes, original_);
    fs::path target = home_.tmp() / "target";
    std::ofstream(target, std::ios::binary) << bytes;
    expect_refused(target, "campaign=X", GetParam().message, home_.tmp(), program_);
}

// A cut at coff + 8 leaves 8 of the COFF header's 20 bytes, and one at sections + 50 leaves a
// whole entry of 40 bytes and 10 of the next. The signature starts at coff - 4, so coff - 3 is its
// E. 0x999 is neither 0x10B nor 0x20B, the numbers of the 32-bit and 64-bit formats. A count of
// 0xFFFF sections asks for a table of 2,621,400 bytes. SlotSectionTooSmall sets the size in
// memory, at offset 8 of the entry, to 40, less than the slot's 74.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetagDamagedWindowsPrograms,
    ::testing::Values(
        PeDamage{"CutInsideTheDosHeader", [](std::string& f) { f.resize(0x30); }, "MZ header is cut short"},
        PeDamage{"CutInsideThePeHeader", [](std::string& f) { f.resize(pe_fields(f).coff + 8); },
                 "PE header is missing or cut short"},
        PeDamage{"PeHeaderPastTheEnd", [](std::string& f) { put(f, 0x3C, std::uint32_t(f.size()), 4); },
                 "PE header is missing or cut short"},
        PeDamage{"NoPeSignature", [](std::string& f) { f.at(pe_fields(f).coff - 3) = 'X'; },
                 "MZ header leads to no PE header"},
        PeDamage{"UnknownOptionalHeader", [](std::string& f) { put(f, pe_fields(f).optional, 0x999, 2); },
                 "optional header has an unknown format"},
        PeDamage{"CutInsideTheSectionTable", [](std::string& f) { f.resize(pe_fields(f).sections + 50); },
                 "section table runs past the end of the file"},
        PeDamage{"SectionTablePastTheEnd", [](std::string& f) { put(f, pe_fields(f).coff + 2, 0xFFFF, 2); },
                 "section table runs past the end of the file"},
        PeDamage{"SlotDataPastTheEnd",
                 [](std::string& f) { put(f, section_entry(f, ".vexuatr") + kRawDataPointer, f.size() - 100, 4); },
                 "a section's data runs past the end of the file"},
        PeDamage{"SlotDataInsideTheHeaders",
                 [](std::string& f) { put(f, section_entry(f, ".vexuatr") + kRawDataPointer, 0x40, 4); },
                 "a section's data overlaps its headers"},
        PeDamage{"SlotOverlapsTheCode",
                 [](std::string& f) {
                     std::uint32_t code = get32(f, section_entry(f, ".text") + kRawDataPointer);
                     // From 16 bytes into the code on, both sections claim the same bytes, and a
                     // text written to the slot would overwrite instructions.
                     put(f, section_entry(f, ".vexuatr") + kRawDataPointer, code + 16, 4);
                 },
                 "the section .vexuatr overlaps the section .text"},
        PeDamage{"SlotSectionTooSmall", [](std::string& f) { put(f, section_entry(f, ".vexuatr") + 8, 40, 4); },
                 "too small for a slot"},
        PeDamage{"SecondSlotSection", [](std::string& f) { f.replace(section_entry(f, ".rdata"), 8, ".vexuatr"); },
                 "more than one attribution slot"},
        // A signed program's text goes into its signature, whose certificate table must be as the signature check
        // takes it.
        PeDamage{"SignatureTablePastTheEnd",
                 [](std::string& f) {
                     // In the 64-bit format the data directories start 112 bytes into the optional
                     // header and take 8 bytes each. Number 4 is the certificate table, whose
                     // first half is an offset in the file. It is set to the file's own size, with
                     // a length of 8, so the table lies wholly behind the end.
                     std::size_t directories = pe_fields(f).optional + 112;
                     put(f, directories + 4 * 8, std::uint32_t(f.size()), 4);
                     put(f, directories + 4 * 8 + 4, 8, 4);
                 },
                 "the file is damaged: the certificate table runs past the end of the file"}),
    [](const ::testing::TestParamInfo<PeDamage>& info) { return std::string(info.param.name); });

TEST_F(RetagTool, RefusesAMissingProgramAndWrongArguments) {
    Outcome missing = retag({(home_.tmp() / "absent").string(), "campaign=X"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.messages.find("cannot read"), std::string::npos) << missing.messages;

    // Exit code 2 stands for a call with wrong arguments, and 1 for a program or text that is
    // refused. The rows cover a missing text, one argument too many, an unknown option, and
    // --clear with a text or without a program.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{program_.string()},
                                                      {program_.string(), "a", "b"},
                                                      {"--bogus", program_.string(), "a"},
                                                      {"--clear", program_.string(), "a"},
                                                      {"--clear"}}) {
        Outcome outcome = retag(arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_NE(outcome.messages.find("usage: vexu-retag"), std::string::npos) << outcome.messages;
    }
    EXPECT_EQ(read_file(program_), original_);
}

// A program without a signature has its text in its slot, which always holds one.
TEST_F(RetagTool, ClearRefusesAnUnsignedProgram) {
    Outcome outcome = retag({"--clear", program_.string()});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.messages.find("the program is not signed, so its text is in its attribution slot"),
              std::string::npos)
        << outcome.messages;
    EXPECT_EQ(read_file(program_), original_);
}

// A signed program carries the text in its signature: tagged into a copy, tagged again in place and cleared, it
// verifies after each step and gives back its text, and cleared it is the file as it was signed.
TEST(RetagSignedProgram, TagsTwiceAndClearsAndTheSignatureStillVerifies) {
    TestHome home;
    const fs::path signed_program = test::signing_fixture("good.exe");
    const fs::path program = home.tmp() / "tagged.exe";
    const std::string first = "campaign=AUTUMN&source=lemonde.fr";
    // 23 bytes and 51 more make 74, a full text. The first text has 33, so the second tagging has
    // to make room for a longer one.
    const std::string second = "campaign=WINTER&source=" + std::string(51, 'w');
    struct Step {
        std::vector<std::string> arguments;
        std::optional<std::string> text;
    };
    // The order matters, since each step works on what the one before it left. The first reads the
    // signed fixture and writes the copy, and the other two change that copy in place.
    const Step steps[] = {
        {{"--output", program.string(), signed_program.string(), first}, first},
        {{program.string(), second}, second},
        {{"--clear", program.string()}, std::nullopt},
    };
    for (const Step& step : steps) {
        Outcome outcome = retag(step.arguments);
        ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
        EXPECT_EQ(platform::read_signature_tag(program), step.text);
        auto verified = platform::verify_code_signature(program, test::test_expectation());
        EXPECT_TRUE(verified.ok()) << verified.error().message;
        // A second opinion: osslsigncode checks the same file against the fixture's own anchors,
        // so a mistake shared by the tagging and the platform's verification can still be found.
        CommandOutput reference = run_command({VEXU_OSSLSIGNCODE, "verify", "-CAfile",
                                               test::signing_fixture("anchors.pem").string(), "-in", program.string()});
        EXPECT_EQ(reference.status.exit_code, 0) << reference.output;
    }
    EXPECT_EQ(read_file(program), read_file(signed_program));

    // The text's rules are the slot's.
    expect_refused(program, std::string(kSlotSize + 1, 'x'), "75 bytes long", home.tmp(), program);
    expect_refused(program, "campaign=caf\xC3", "not valid UTF-8", home.tmp(), program);
}

}  // namespace
}  // namespace vexu::testing

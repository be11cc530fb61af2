#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace vexu::testing {
namespace {

namespace fs = std::filesystem;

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
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VEXU_RETAG_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandOutput result = run_command(argv);
    return {result.status.exit_code, result.output};
}

// The slot's bytes as the binary utilities see the section, independently of the tool's own reading.
std::string slot_section(const fs::path& program, const fs::path& scratch) {
    fs::path out = scratch / "slot.bin";
    fs::remove(out);
    CommandOutput dumped =
        run_command({"objcopy", "-O", "binary", "--only-section=.vexu.attribution", program.string(), out.string()});
    EXPECT_EQ(dumped.status.exit_code, 0);
    return read_file(out);
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::string filled(const std::string& text) { return text + std::string(kSlotSize - text.size(), '_'); }

class RetagTool : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = home_.tmp() / "vexu-installer";
        fs::copy_file(VEXU_INSTALLER_PROGRAM, program_);
        original_ = read_file(program_);
    }

    // Every byte outside the slot is the original's.
    void expect_only_the_slot_changed(const fs::path& changed, const std::string& text) {
        std::string slot = slot_section(changed, home_.tmp());
        EXPECT_EQ(slot, filled(text));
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

class RetagTexts : public RetagTool, public ::testing::WithParamInterface<RetagText> {};

TEST_P(RetagTexts, WriteACopyWithTheTextAndFillAndLeaveTheProgramAlone) {
    fs::path copy = home_.tmp() / "copy";
    Outcome outcome = retag({"--output", copy.string(), program_.string(), GetParam().text});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
    expect_only_the_slot_changed(copy, GetParam().text);
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(program_).permissions());
    EXPECT_EQ(read_file(program_), original_);
}

TEST_P(RetagTexts, RewriteTheProgramItselfWithoutOutput) {
    Outcome outcome = retag({program_.string(), GetParam().text});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
    expect_only_the_slot_changed(program_, GetParam().text);
    EXPECT_TRUE((fs::status(program_).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RetagTexts,
    ::testing::Values(RetagText{"campaign", "campaign=AUTUMN&source=lemonde.fr"}, RetagText{"empty", ""},
                      RetagText{"full_slot", std::string(kSlotSize, 'x')},
                      RetagText{"non_ascii", "campaign=\xC3\x89T\xC3\x89&source=\xE4\xBE\x8B.jp\xF0\x9F\xA6\x8A"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Target { Installer, NoSlot, TwoSlots, TextFile, TruncatedInstaller };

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
            case Target::TextFile: std::ofstream(path) << "#!/bin/sh\necho campaign=PARTNER_CN\n"; break;
            case Target::TruncatedInstaller: std::ofstream(path, std::ios::binary) << original_.substr(0, 4096); break;
        }
        return path;
    }
};

// Each refusal says why, leaves the file byte for byte as it was and writes no copy, in place or not.
TEST_P(RetagRefusals, ExplainAndTouchNothing) {
    const Refusal& c = GetParam();
    fs::path target = target_file(c.target);
    std::string before = read_file(target);
    fs::path copy = home_.tmp() / "copy";

    for (bool to_copy : {true, false}) {
        std::vector<std::string> arguments = {target.string(), c.text};
        if (to_copy) arguments.insert(arguments.begin(), {"--output", copy.string()});
        Outcome outcome = retag(arguments);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.messages.find(c.message), std::string::npos) << outcome.messages;
        EXPECT_EQ(read_file(target), before);
        EXPECT_FALSE(fs::exists(copy));
    }
    for (const auto& entry : fs::directory_iterator(home_.tmp())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == program_.filename() || name == target.filename()) << "left behind: " << name;
    }
}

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
        Refusal{"NotAProgram", Target::TextFile, "campaign=X", "not an ELF program file"},
        Refusal{"TruncatedProgram", Target::TruncatedInstaller, "campaign=X", "damaged"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(RetagTool, RefusesAMissingProgramAndWrongArguments) {
    Outcome missing = retag({(home_.tmp() / "absent").string(), "campaign=X"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.messages.find("cannot read"), std::string::npos) << missing.messages;

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{program_.string()},
                                                      {program_.string(), "a", "b"},
                                                      {"--bogus", program_.string(), "a"}}) {
        Outcome outcome = retag(arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_NE(outcome.messages.find("usage: vexu-retag"), std::string::npos) << outcome.messages;
    }
    EXPECT_EQ(read_file(program_), original_);
}

}  // namespace
}  // namespace vexu::testing

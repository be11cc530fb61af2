// A program whose signature was verified starts only as the file that was verified: what changes it, or puts
// another file at its name, between the check and the start makes the start fail, and nothing runs.
#include <unistd.h>

#include <functional>

#include "platform/file_identity.h"
#include "shell_fixture.h"

namespace vexu::commands {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Allows any arguments, so a refusal in the parameterised test comes from the check of the
// verified file and not from the scope.
const Json kInterpreter = {{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}};

struct ChangeCase {
    const char* name;
    // Changes the verified file at `path` after its check; `folder` is the test's own.
    std::function<void(const fs::path& path, const fs::path& folder)> change;
    bool starts;

    friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
};

// Takes the parameter through WithParamInterface, since ShellGroupTest already is a Test and
// TestWithParam would add a second one.
class VerifiedStart : public ShellGroupTest, public ::testing::WithParamInterface<ChangeCase> {};

// The script writes `who` into the mark, so the mark shows both that something ran and which
// content it was.
std::string target_script(const fs::path& mark, const std::string& who) {
    return "#!/bin/sh\necho " + who + " > '" + mark.string() + "'\n";
}

TEST_P(VerifiedStart, StartsOnlyTheFileThatWasVerified) {
    allow(kInterpreter);
    const fs::path target = folder_.path() / "vexu-browser";
    const fs::path mark = folder_.path() / "started";
    write_file(target, target_script(mark, "verified"), true);
    auto identity = platform::identify_file(target);
    ASSERT_TRUE(identity.ok()) << identity.error().message;
    // Recorded under the same text that the request passes later. This has to come before the
    // change, which stands for what happens between check and start.
    verified_files_->record(target.string(), *identity);

    GetParam().change(target, folder_.path());

    Outcome outcome = send(
        "execute", {{"program", "cmd"}, {"args", {"/c", "start", "", target.string()}}, {"options", Json::object()}});
    if (GetParam().starts) {
        ASSERT_TRUE(std::holds_alternative<Json>(outcome)) << std::get<Failure>(outcome).value.dump();
        // The answer alone does not show that the script has got as far as writing, so the test
        // waits for the mark.
        ASSERT_TRUE(wait_for_file(mark));
        EXPECT_EQ(read_file(mark), "verified\n");
        return;
    }
    ASSERT_TRUE(std::holds_alternative<Failure>(outcome)) << "a changed file was started";
    EXPECT_EQ(std::get<Failure>(outcome).value,
              "`" + target.string() + "` is no longer the file whose signature was verified");
    // Refused before anything was started, so nothing can still be on its way.
    EXPECT_FALSE(fs::exists(mark));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, VerifiedStart,
    ::testing::Values(ChangeCase{"unchanged", [](auto&, auto&) {}, true},
                      ChangeCase{"rewritten_in_place_at_the_same_size",
                                 [](auto& path, auto&) {
                                     std::string content = read_file(path);
                                     // Both words have 8 letters, so the size stays the same and
                                     // cannot give the change away. The first match is the word
                                     // that the script echoes.
                                     content.replace(content.find("verified"), 8, "swapped!");
                                     // Opening for both input and output does not truncate or
                                     // recreate the file, so it remains the same file with other
                                     // bytes.
                                     std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << content;
                                 },
                                 false},
                      ChangeCase{"replaced_by_another_file",
                                 [](auto& path, auto& folder) {
                                     // This script writes to the same mark, so starting it by
                                     // mistake would be noticed. The rename then puts a different
                                     // file at the verified name in one step.
                                     write_file(folder / "other", target_script(folder / "started", "other"), true);
                                     fs::rename(folder / "other", path);
                                 },
                                 false},
                      ChangeCase{"replaced_by_a_link_to_a_copy",
                                 [](auto& path, auto& folder) {
                                     // The copy has the same bytes and permissions, so a
                                     // comparison of content alone would accept it through the
                                     // link.
                                     fs::copy_file(path, folder / "copy");
                                     fs::remove(path);
                                     fs::create_symlink(folder / "copy", path);
                                 },
                                 false},
                      ChangeCase{"removed", [](auto& path, auto&) { fs::remove(path); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own scope entry lets the interpreter start exactly what the page asks it to, and only a file
// whose signature was verified.
const Json kPagesEntry =
    Json::parse(R"({"name": "cmd", "cmd": "cmd", "args": ["/c", "start", "", {"validator": ".+", "verified": true}]})");

TEST_F(ShellGroupTest, ThePagesEntryStartsOnlyAVerifiedFile) {
    allow(kPagesEntry);
    const fs::path target = folder_.path() / "vexu-browser";
    const fs::path mark = folder_.path() / "started";
    write_file(target, target_script(mark, "verified"), true);
    // Sent unchanged before and after the file is recorded, so the record alone decides between
    // refusal and start.
    const Json request = {
        {"program", "cmd"}, {"args", {"/c", "start", "", target.string()}}, {"options", Json::object()}};

    // The request fits the scope here, and what fails is the `verified` rule. A file that was not
    // recorded is `not a file whose signature was verified`, while a recorded one that changed is
    // `no longer the file`.
    EXPECT_EQ(failure("execute", request), "`" + target.string() + "` is not a file whose signature was verified");
    // Without the fourth argument the validator has nothing to test, so the scope refuses the
    // request by the program's name.
    EXPECT_EQ(failure("execute", {{"program", "cmd"}, {"args", {"/c", "start", ""}}, {"options", Json::object()}}),
              "program not allowed on the configured shell scope: cmd");
    // Checked before the file is recorded, as the successful start below creates the same mark.
    EXPECT_FALSE(fs::exists(mark));

    auto identity = platform::identify_file(target);
    ASSERT_TRUE(identity.ok()) << identity.error().message;
    verified_files_->record(target.string(), *identity);
    ASSERT_TRUE(std::holds_alternative<Json>(send("execute", request)));
    ASSERT_TRUE(wait_for_file(mark));
    EXPECT_EQ(read_file(mark), "verified\n");
}

}  // namespace
}  // namespace vexu::commands

/*
 * Sends invocations straight to a signature group and looks at what it answers, and when. The
 * worker pool is a queue that the tests run by hand, so the state between a request and its work
 * can be checked. A well-formed `verify` queues a task and is answered during `run_all`; bad
 * arguments are answered inside `handle` and queue nothing. The group shares its record of
 * verified files with the fixture, which lets a test ask that record about a program afterwards.
 */
#include "commands/signature/signature_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/queued_workers.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

using commands::Json;
using commands::Outcome;

// `handled` is what `handle` returned, and `outcome` stays empty until the answer is given. A
// command can thus be handled and still be without an outcome.
struct Sent {
    bool handled = false;
    std::optional<Outcome> outcome;
};

class SignatureGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(group_.initialise(services_).ok());
        // The group reads its roots on the pool from the start; what the tests count is the tasks after that.
        ASSERT_EQ(services_.tasks.size(), 1u);
        services_.run_all();
    }

    Sent send(const std::string& command, commands::Body body) {
        Sent sent;
        commands::Invocation invocation;
        invocation.full_name = "plugin:signature|" + command;
        invocation.command = command;
        invocation.body = std::move(body);
        sent.handled = group_.handle(std::move(invocation), commands::Answer([&](Outcome o) { sent.outcome = o; }));
        return sent;
    }

    // The order of these members matters: `group_` is built from `verified_`, and being declared
    // last it is destroyed before the workers it was initialised with.
    vexu::testing::QueuedWorkers services_;
    std::shared_ptr<commands::VerifiedFiles> verified_ = std::make_shared<commands::VerifiedFiles>();
    commands::SignatureGroup group_{
        commands::SignatureGroupOptions{VEXU_SIGNING_TEST_PUBLISHER, std::string_view(test_anchors_pem()), verified_}};
};

TEST_F(SignatureGroupTest, AGoodProgramIsAnsweredWithNullFromThePool) {
    Sent sent = send("verify", Json{{"path", signing_fixture("good.exe").string()}});
    ASSERT_TRUE(sent.handled);
    EXPECT_FALSE(sent.outcome) << "the file is read on the worker pool, not in the handler";
    ASSERT_EQ(services_.tasks.size(), 1u);
    services_.run_all();
    ASSERT_TRUE(sent.outcome);
    // Index 0 is the JSON alternative, a success, and index 2 is `Failure`. The index is asserted
    // first because `std::get` throws on any other alternative.
    ASSERT_EQ(sent.outcome->index(), 0u);
    EXPECT_TRUE(std::get<Json>(*sent.outcome).is_null());
}

TEST_F(SignatureGroupTest, ARejectedProgramFailsWithTheReason) {
    const auto file = signing_fixture("tampered.exe");
    Sent sent = send("verify", Json{{"path", file.string()}});
    services_.run_all();
    ASSERT_TRUE(sent.outcome);
    ASSERT_EQ(sent.outcome->index(), 2u);
    EXPECT_EQ(std::get<commands::Failure>(*sent.outcome).value,
              Json("the signature of `" + file.string() +
                   "` does not match the file: the program's contents differ from the signed digest"));
}

// The page names files in UTF-8. Windows would read a narrow path in its ANSI code page and look for the program in
// another folder than the user's "José"; the file that passed must be recorded under the name that a start of it
// gives.
TEST_F(SignatureGroupTest, AProgramInAFolderWithANonAsciiNameIsFoundAndRecorded) {
    vexu::testing::TestHome home;
    const std::filesystem::path folder = home.tmp() / std::u8string(u8"Jos\u00e9");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(signing_fixture("good.exe"), folder / "vexu-browser.exe");
    // The folder made above, spelled as the page would send it: é is the two UTF-8 bytes C3 A9.
    const std::string program = home.tmp().string() + "/Jos\xC3\xA9/vexu-browser.exe";

    Sent sent = send("verify", Json{{"path", program}});
    services_.run_all();
    ASSERT_TRUE(sent.outcome);
    ASSERT_EQ(sent.outcome->index(), 0u) << std::get<commands::Failure>(*sent.outcome).value;
    EXPECT_TRUE(verified_->check_unchanged(program).ok());
    // One more byte must end the match; otherwise the check above did not pass on account of this
    // file.
    std::ofstream(folder / "vexu-browser.exe", std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(verified_->check_unchanged(program).ok()) << "the program was recorded under another name";
}

TEST_F(SignatureGroupTest, BadArgumentsFailAtOnceWithoutWork) {
    // A null `text` means that just the start of the message is compared. The length 5 counts the
    // NUL and `.txt`; without it the string would end at the NUL and be empty.
    const struct {
        commands::Body body;
        const char* text;
    } cases[] = {
        {Json::object(), "invalid args `path` for command `verify`: command verify missing required key path"},
        {Json{{"path", nullptr}}, "invalid args `path` for command `verify`: command verify missing required key path"},
        {Json{{"path", 12}}, nullptr},
        {commands::Bytes{1, 2, 3}, nullptr},
        // The part before the NUL names a good program; a check of that part would pass for another path.
        {Json{{"path", signing_fixture("good.exe").string() + std::string("\0.txt", 5)}},
         "`path` contains a NUL character"},
    };
    for (const auto& c : cases) {
        Sent sent = send("verify", c.body);
        ASSERT_TRUE(sent.handled);
        // Nothing has run the queue, so this outcome came from the handler itself.
        ASSERT_TRUE(sent.outcome);
        ASSERT_EQ(sent.outcome->index(), 2u);
        const Json& text = std::get<commands::Failure>(*sent.outcome).value;
        if (c.text)
            EXPECT_EQ(text, Json(c.text));
        else
            EXPECT_EQ(text.get<std::string>().rfind("invalid args `path` for command `verify`: ", 0), 0u) << text;
    }
    EXPECT_TRUE(services_.tasks.empty());
}

// The path is a good one, so the name alone decides: it must match exactly, including case, and a
// refused command is left unanswered.
TEST_F(SignatureGroupTest, OtherCommandsAreNotItsOwn) {
    for (const char* command : {"check", "Verify", ""}) {
        Sent sent = send(command, Json{{"path", signing_fixture("good.exe").string()}});
        EXPECT_FALSE(sent.handled) << command;
        EXPECT_FALSE(sent.outcome) << command;
    }
    EXPECT_TRUE(services_.tasks.empty());
}

}  // namespace
}  // namespace vexu::test

/*
 * Sends single commands through a Dispatcher and checks which ones reach a group, which fail with
 * a text and which get no answer. The fixture wires the dispatcher to its own members: groups are
 * looked up by name among them, and report lines are collected in report_. dispatch() builds the
 * request, passes it on and returns whatever outcome came back, so a test compares that outcome
 * with what the recording groups saw. Channel data sits in ChannelDataQueue::instance(), which is
 * shared by the whole process and not reset by the fixture.
 */
#include "commands/bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "commands/bridge/channel.h"
#include "commands/bridge/channel_fetch_group.h"

namespace vexu::commands {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";

// Answers the commands it knows with its own name and keeps what it was given.
class RecordingGroup final : public CommandGroup {
public:
    RecordingGroup(std::string name, std::set<std::string> commands)
        : name_(std::move(name)), commands_(std::move(commands)) {}
    std::string_view name() const override { return name_; }
    bool handle(Invocation invocation, Answer answer) override {
        // Returning false leaves the answer unused, and the caller then sees the dispatcher's own
        // text: "plugin:path|basename" reaches the path group, which was not given basename, and
        // ends as "Command basename not found".
        if (!commands_.contains(invocation.command)) return false;
        seen.push_back(std::move(invocation));
        answer.ok(name_);
        return true;
    }
    // Invocations in the order they arrived. An empty list is how the tests prove that a call was
    // stopped before it got to the group.
    std::vector<Invocation> seen;

private:
    std::string name_;
    std::set<std::string> commands_;
};

class DispatcherTest : public testing::Test {
protected:
    // The callbacks capture this and hand out plain pointers to members, so the groups stay owned
    // by the fixture.
    DispatcherTest()
        : dispatcher_(DispatcherOptions{
              std::string(kKey),
              &acl::resolved_access_table(),
              {"page://localhost", "ipc://localhost"},
              [this](std::string_view name) -> CommandGroup* {
                  // The element type is spelled out because the pointers have different types,
                  // from which no common list type could be deduced.
                  for (CommandGroup* group : std::initializer_list<CommandGroup*>{&channel_, &path_, &shell_})
                      if (group->name() == name) return group;
                  // Null stands for a name without a group: "plugin:tray|new" passes the access
                  // check and then fails with "Command new not found".
                  return nullptr;
              },
              [this](std::string_view line) { report_.emplace_back(line); },
          }) {}

    // The outcome, or nothing when the dispatcher never answered.
    std::optional<Outcome> dispatch(std::string command, std::string origin = "page://localhost",
                                    std::string window = "main", std::string key = std::string(kKey),
                                    webview::Headers headers = {}) {
        InvokeRequest request;
        request.command = std::move(command);
        request.origin = std::move(origin);
        request.body = Json::object();
        request.headers = std::move(headers);
        request.invoke_key = std::move(key);
        std::optional<Outcome> outcome;
        // The window name serves as window label and webview label alike. The callback writes to a
        // local variable by reference, so this helper suits groups that answer before dispatch
        // returns, as the ones here do; a later answer would write to a variable that is gone.
        dispatcher_.dispatch(std::move(request), Sender{window, window, {}},
                             Answer([&](Outcome given) { outcome = std::move(given); }));
        return outcome;
    }

    // Gives a placeholder for a missing answer and for a success, so a comparison fails with
    // readable text instead of an exception from std::get. The failure value has to be a JSON
    // string, or get throws.
    static std::string failure(const std::optional<Outcome>& outcome) {
        if (!outcome || !std::holds_alternative<Failure>(*outcome)) return "(no failure)";
        return std::get<Failure>(*outcome).value.get<std::string>();
    }

    ChannelFetchGroup channel_;
    RecordingGroup path_{"path", {"join", "resolve_directory"}};
    RecordingGroup shell_{"shell", {"execute"}};
    std::vector<std::string> report_;
    // Declared last so that it is built after the members its callbacks use and destroyed before
    // them.
    Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, WrongKeyIsNeverAnsweredAndReportedOnceWithoutEitherKey) {
    // The real key reversed: same length and same characters, so a check of length alone would let
    // it through. The second attempt is the real key with one character added, which catches a
    // comparison that stops at the end of the real key.
    const std::string wrong = "jihgfedcba9876543210";
    EXPECT_EQ(dispatch("plugin:path|join", "page://localhost", "main", wrong), std::nullopt);
    EXPECT_EQ(dispatch("plugin:path|join", "page://localhost", "main", std::string(kKey) + "x"), std::nullopt);
    EXPECT_EQ(dispatch("plugin:path|join", "page://localhost", "main", ""), std::nullopt);
    EXPECT_TRUE(path_.seen.empty());
    ASSERT_EQ(report_.size(), 3u);
    // The second attempt contains kKey whole, so the search for kKey also covers that wrong key
    // being written out.
    for (const auto& line : report_) {
        EXPECT_EQ(line.find(kKey), std::string::npos);
        EXPECT_EQ(line.find(wrong), std::string::npos);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST_F(DispatcherTest, GrantedCommandReachesItsGroupWithTheCaller) {
    auto outcome = dispatch("plugin:path|join");
    ASSERT_TRUE(outcome && std::holds_alternative<Json>(*outcome));
    // The group answers with its own name, so the value tells which group ran.
    EXPECT_EQ(std::get<Json>(*outcome), "path");
    ASSERT_EQ(path_.seen.size(), 1u);
    EXPECT_EQ(path_.seen[0].full_name, "plugin:path|join");
    // The full name is kept beside the part after the bar, and groups match on that short part.
    EXPECT_EQ(path_.seen[0].command, "join");
    EXPECT_EQ(path_.seen[0].window_label, "main");
    EXPECT_EQ(path_.seen[0].webview_label, "main");
    EXPECT_TRUE(path_.seen[0].scope.allow.empty());
    EXPECT_TRUE(report_.empty());
}

TEST_F(DispatcherTest, ExecuteCarriesItsScopeEntry) {
    // The request carries an empty object as its body, so the scope checked below comes from the
    // access table and not from the caller.
    ASSERT_TRUE(dispatch("plugin:shell|execute"));
    ASSERT_EQ(shell_.seen.size(), 1u);
    const Scope& scope = shell_.seen[0].scope;
    EXPECT_EQ(
        scope.allow,
        (std::vector<Json>{Json::parse(
            R"({"name": "cmd", "cmd": "cmd", "args": ["/c", "start", "", {"validator": ".+", "verified": true}]})")}));
    EXPECT_TRUE(scope.deny.empty());
    EXPECT_TRUE(scope.global_allow.empty());
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The text is compared with the entire failure value.
struct RefusedCase {
    const char* name;
    std::string command;
    std::string origin;
    std::string window;
    std::string text;
};

class DispatcherRefusal : public DispatcherTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(DispatcherRefusal, FailsWithTheTextAndNeverReachesAGroup) {
    const auto& c = GetParam();
    EXPECT_EQ(failure(dispatch(c.command, c.origin, c.window)), c.text);
    EXPECT_TRUE(path_.seen.empty());
    EXPECT_TRUE(shell_.seen.empty());
}

// The text shows how far a call got. A refusal by the access check quotes the full name, as in
// "Command plugin:path|join not allowed by ACL"; a call that passed but found no handler quotes
// the short one, as in "Command join not found". The remote channel fetch is here because its
// exemption does not extend to remote origins.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherRefusal,
    testing::Values(
        RefusedCase{"not_granted", "plugin:prevent-default|keyboard", "page://localhost", "main",
                    "Command plugin:prevent-default|keyboard not allowed by ACL"},
        RefusedCase{"not_in_table", "plugin:shell|spawn", "page://localhost", "main",
                    "Command plugin:shell|spawn not allowed by ACL"},
        RefusedCase{"no_bar", "plugin:path", "page://localhost", "main", "Command plugin:path not allowed by ACL"},
        RefusedCase{"other_window", "plugin:path|join", "page://localhost", "second",
                    "Command plugin:path|join not allowed by ACL"},
        RefusedCase{"remote_origin", "plugin:path|join", "https://example.com", "main",
                    "Command plugin:path|join not allowed by ACL"},
        RefusedCase{"page_scheme_other_host", "plugin:path|join", "page://evil", "main",
                    "Command plugin:path|join not allowed by ACL"},
        RefusedCase{"remote_channel_fetch", "plugin:__HOST_CHANNEL__|fetch", "https://example.com", "main",
                    "Command plugin:__HOST_CHANNEL__|fetch not allowed by ACL"},
        RefusedCase{"granted_but_unhandled", "plugin:path|basename", "page://localhost", "main",
                    "Command basename not found"},
        RefusedCase{"granted_no_group", "plugin:tray|new", "page://localhost", "main", "Command new not found"},
        RefusedCase{"no_plugin_prefix", "join", "page://localhost", "main", "Command join not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, BridgeOriginCountsAsLocal) {
    EXPECT_EQ(dispatcher_.origin_kind("ipc://localhost"), acl::OriginKind::local);
    EXPECT_EQ(dispatcher_.origin_kind("PAGE://LocalHost:8080"), acl::OriginKind::local);
    EXPECT_EQ(dispatcher_.origin_kind("http://localhost"), acl::OriginKind::remote);
    EXPECT_EQ(dispatcher_.origin_kind("not a url"), acl::OriginKind::remote);
}

TEST_F(DispatcherTest, ChannelFetchIsExemptFromTheAccessCheck) {
    // From the second window too, which no grant covers.
    for (std::string window : {"main", "second"}) {
        // This text comes from the channel group itself, so receiving it proves that the access
        // check was passed. An id that is not a number, such as "x1", gets the same text as an
        // absent header.
        EXPECT_EQ(failure(dispatch("plugin:__HOST_CHANNEL__|fetch", "page://localhost", window)),
                  "missing channel id header");
        EXPECT_EQ(failure(dispatch("plugin:__HOST_CHANNEL__|fetch", "page://localhost", window, std::string(kKey),
                                   {{"Host-Channel-Id", "x1"}})),
                  "missing channel id header");
    }
    std::uint32_t id = ChannelDataQueue::instance().push(Json{{"big", true}}, DataOwner{"main", ""});
    // The header name is in lower case and the id has a leading plus, and both are accepted: for
    // id 7 the value sent is "+7".
    auto fetched = dispatch("plugin:__HOST_CHANNEL__|fetch", "page://localhost", "main", std::string(kKey),
                            {{"host-channel-id", "+" + std::to_string(id)}});
    ASSERT_TRUE(fetched && std::holds_alternative<Json>(*fetched));
    EXPECT_EQ(std::get<Json>(*fetched), (Json{{"big", true}}));
    // The fetch above removed the entry, so the same id now finds nothing. The two calls must stay
    // in this order.
    EXPECT_EQ(failure(dispatch("plugin:__HOST_CHANNEL__|fetch", "page://localhost", "main", std::string(kKey),
                               {{"Host-Channel-Id", std::to_string(id)}})),
              "data not found");
}

}  // namespace
}  // namespace vexu::commands

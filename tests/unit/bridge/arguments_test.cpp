/*
 * Checks how a command reads its named arguments from an invocation's body, and the exact error
 * texts it returns. Each test wraps a body with invocation(), reads one key through Arguments, and
 * compares either the value or the whole message. Required, optional, integer, raw JSON and
 * channel arguments are covered in turn. The messages share one prefix naming the argument and the
 * command, followed by the reason, so a change to that wording shows up in nearly every test here.
 */
#include "commands/bridge/arguments.h"

#include <gtest/gtest.h>

namespace vexu::commands {
namespace {

// The two names differ on purpose: the expected texts say `download`, so an error that used
// full_name instead would fail the comparisons.
Invocation invocation(Body body) {
    Invocation invocation;
    invocation.full_name = "plugin:upload|download";
    invocation.command = "download";
    invocation.body = std::move(body);
    return invocation;
}

// Success becomes the empty string, which lets a row state success and failure in the same field.
std::string failure_of(const Result<std::string>& result) { return result ? "" : result.error().message; }

struct RequiredCase {
    const char* name;
    Body body;
    std::string failure;  // empty when the value reads
};

class RequiredArgument : public testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredArgument, FailsWithTheFullText) {
    auto inv = invocation(GetParam().body);
    auto value = Arguments(inv).required<std::string>("filePath");
    EXPECT_EQ(failure_of(value), GetParam().failure);
    // Rows that succeed must carry /tmp/f, since the value is compared with that fixed text.
    if (value) {
        EXPECT_EQ(*value, "/tmp/f");
    }
}

// A null value and a body that is not an object both count as a missing key. A bytes body has a
// text of its own, and a value of the wrong type is quoted in the message.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RequiredArgument,
    testing::Values(
        RequiredCase{"present", Body(Json{{"filePath", "/tmp/f"}}), ""},
        RequiredCase{"missing", Body(Json::object()),
                     "invalid args `filePath` for command `download`: command download missing required key filePath"},
        RequiredCase{"null", Body(Json{{"filePath", nullptr}}),
                     "invalid args `filePath` for command `download`: command download missing required key filePath"},
        RequiredCase{"body_not_object", Body(Json::array({1})),
                     "invalid args `filePath` for command `download`: command download missing required key filePath"},
        RequiredCase{"bytes", Body(Bytes{1, 2}),
                     "invalid args `filePath` for command `download`: command download expected a value for key "
                     "filePath but the IPC call used a bytes payload"},
        RequiredCase{"wrong_type", Body(Json{{"filePath", 12}}),
                     "invalid args `filePath` for command `download`: invalid type: integer `12`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionalArgument, NullAndMissingAreAbsentButBytesAndWrongTypesFail) {
    for (const Json& body : {Json::object(), Json{{"headers", nullptr}}}) {
        auto inv = invocation(body);
        auto value = Arguments(inv).optional<std::map<std::string, std::string>>("headers");
        // Two layers are checked: the result must be a success, and the optional inside it must be
        // empty.
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_FALSE(value->has_value());
    }
    // Even an empty bytes payload is an error for an optional argument, not an absent value.
    auto bytes = invocation(Bytes{});
    EXPECT_EQ(Arguments(bytes).optional<bool>("flag").error().message,
              "invalid args `flag` for command `download`: command download expected a value for key flag but the "
              "IPC call used a bytes payload");
    // The fault lies one level down, at key a, yet the message names only the argument, headers.
    auto wrong = invocation(Json{{"headers", {{"a", 1}}}});
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(Arguments(wrong).optional<Map>("headers").error().message,
              "invalid args `headers` for command `download`: invalid type: integer `1`, expected a string");
}

struct IntegerCase {
    const char* name;
    Json value;
    std::string failure;
};

class IntegerArgument : public testing::TestWithParam<IntegerCase> {};

// A number outside the 32-bit range must be refused, not wrapped: 2147483648 would otherwise come
// out as -2147483648.
TEST_P(IntegerArgument, KeepsToTheTypesRange) {
    auto inv = invocation(Json{{"code", GetParam().value}});
    auto value = Arguments(inv).required<std::int32_t>("code");
    EXPECT_EQ(value ? "" : value.error().message, GetParam().failure);
    if (value) {
        // The row's number is read back as 64 bits, so the comparison itself cannot cut it down.
        EXPECT_EQ(*value, GetParam().value.get<std::int64_t>());
    }
}

// Both limits are tested with their neighbours just outside. A whole number out of range is an
// invalid value, while a fraction or a string is an invalid type, even when the string is "1".
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerArgument,
    testing::Values(IntegerCase{"smallest", Json(-2147483648LL), ""}, IntegerCase{"largest", Json(2147483647), ""},
                    IntegerCase{"above_largest", Json(2147483648LL),
                                "invalid args `code` for command `download`: invalid value: "
                                "integer `2147483648`, expected i32"},
                    IntegerCase{"below_smallest", Json(-2147483649LL),
                                "invalid args `code` for command `download`: invalid value: "
                                "integer `-2147483649`, expected i32"},
                    IntegerCase{"fraction", Json(1.5),
                                "invalid args `code` for command `download`: invalid type: floating "
                                "point `1.5`, expected i32"},
                    IntegerCase{"string", Json("1"),
                                "invalid args `code` for command `download`: invalid type: string "
                                "\"1\", expected i32"}),
    [](const auto& info) { return std::string(info.param.name); });

// Deep enough that a recursive copy of the value overflows an 8 MiB stack, so a command must read it in place.
TEST(JsonArgument, ADeeplyNestedValueIsReadWithoutACopy) {
    Json deep = Json::array();
    Json* inner = &deep;
    // Builds from the outside in: inner moves to the array just added, so no finished part is ever
    // copied and the loop needs no recursion.
    for (int level = 0; level < 200000; ++level) inner = &inner->emplace_back(Json::array());
    Json body = Json::object();
    // Moved here and again into the invocation, because a copy at either place would overflow the
    // stack before the code under test ran.
    body["value"] = std::move(deep);
    auto inv = invocation(Body(std::move(body)));
    Arguments arguments(inv);

    auto required = arguments.required_json("value");
    ASSERT_TRUE(required) << required.error().message;
    EXPECT_TRUE((*required)->is_array());
    auto optional = arguments.optional_json("value");
    ASSERT_TRUE(optional) << optional.error().message;
    // optional_json hands out a pointer, which is null for an absent key, as the check further
    // down shows for "absent".
    ASSERT_NE(*optional, nullptr);
    EXPECT_TRUE((*optional)->is_array());

    EXPECT_EQ(*arguments.optional_json("absent"), nullptr);
    EXPECT_EQ(arguments.required_json("absent").error().message,
              "invalid args `absent` for command `download`: command download missing required key absent");
}

// Channel parsing has short error texts of its own, and they must arrive behind the usual argument
// prefix. "channel:1" fails on the prefix, and "__CHANNEL__:x" gets past it and fails on the id.
TEST(ChannelArgument, BadChannelTextsSitInsideTheArgumentText) {
    auto bad_prefix = invocation(Json{{"onProgress", "channel:1"}});
    EXPECT_EQ(Arguments(bad_prefix).channel("onProgress").error().message,
              "invalid args `onProgress` for command `download`: invalid channel string");
    auto bad_id = invocation(Json{{"onProgress", "__CHANNEL__:x"}});
    EXPECT_EQ(Arguments(bad_id).channel("onProgress").error().message,
              "invalid args `onProgress` for command `download`: invalid channel ID");
    auto good = invocation(Json{{"onProgress", "__CHANNEL__:5"}});
    auto channel = Arguments(good).channel("onProgress");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 5u);
}

}  // namespace
}  // namespace vexu::commands

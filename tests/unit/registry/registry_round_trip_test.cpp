/*
 * Writes values through RegistryKey handles and reads them back, so the same checks hold for
 * whichever store lies underneath. The fixture owns a RegistryPlace, and every handle a test opens
 * leads to the subkey that place names. What one handle writes is therefore there for the next one
 * to read. Refusals are judged partly by their error text, which must carry the key, the value and
 * a reason.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "registry_place.h"

// What every system's registry does alike: values come back as written, a write replaces one value only, and a
// key that was closed or opened for reading refuses writes.
namespace vexu::platform {
namespace {

class RegistryRoundTrip : public ::testing::Test {
protected:
    RegistryKey open_key(KeyAccess access = KeyAccess::All) {
        auto key = RegistryKey::create_or_open(RegistryRoot::CurrentUser, place_.subkey(), {.access = access});
        EXPECT_TRUE(key) << key.error().message;
        return std::move(key).value();
    }

    // GoogleTest builds a new fixture for each test, so a test starts with a place of its own.
    // Handles held in a test body are destroyed before this member is.
    testing::RegistryPlace place_;
};

// The text a=b in UTF-16, low byte first, with its two-byte terminator. Five of the 8 bytes are
// zero, so a store that stopped at a zero would return one byte.
const std::vector<std::uint8_t> kCampaign = {'a', 0, '=', 0, 'b', 0, 0, 0};
const std::vector<std::uint8_t> kOther = {0x01, 0x00, 0x00, 0x00};

struct TypeCase {
    const char* name;
    RegistryValueType type;
    std::vector<std::uint8_t> data;
};

class RegistryValueTypes : public RegistryRoundTrip, public ::testing::WithParamInterface<TypeCase> {};

// Every type comes back as written, with bytes a store could trip over: newlines, zeros, the high bit.
TEST_P(RegistryValueTypes, ComeBackWithTheirTypeAndExactBytes) {
    RegistryKey key = open_key();
    ASSERT_TRUE(key.set_value("v", GetParam().type, GetParam().data));
    // A second handle does the reading while the writer is still open, so the value has to pass
    // through what the two share.
    auto value = open_key(KeyAccess::Read).read_value("v");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->type, GetParam().type);
    EXPECT_EQ(value->data, GetParam().data);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores. The dword row is 0x12345678 with its low byte first. The multi_string row holds
// a and b, each with its terminator, and then the empty string that ends the list.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, RegistryValueTypes,
    ::testing::Values(TypeCase{"string", RegistryValueType::String, {'\n', 0, 'x', 0, 0, 0}},
                      TypeCase{"expand_string", RegistryValueType::ExpandString, {'%', 0, 0, 0}},
                      TypeCase{"binary", RegistryValueType::Binary, {0x0A, 0x00, 0xFF, 0x0A, 0x0D}},
                      TypeCase{"binary_empty", RegistryValueType::Binary, {}},
                      TypeCase{"dword", RegistryValueType::Dword, {0x78, 0x56, 0x34, 0x12}},
                      TypeCase{"multi_string", RegistryValueType::MultiString, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
                      TypeCase{"qword", RegistryValueType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryRoundTrip, OverwritingReplacesOneValueAndLeavesTheOthers) {
    RegistryKey key = open_key();
    ASSERT_TRUE(key.set_value("other", RegistryValueType::Dword, kOther));
    // Four bytes go in first and eight replace them, so an overwrite that kept the old length
    // would show.
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, {{'o', 0, 0, 0}}));
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, kCampaign));

    EXPECT_EQ(key.read_value("campaign")->data, kCampaign);
    EXPECT_EQ(key.read_value("other")->data, kOther);
    EXPECT_EQ(key.read_value("other")->type, RegistryValueType::Dword);
}

TEST_F(RegistryRoundTrip, AKeyOpenedAgainSeesWhatAnotherHandleWrote) {
    ASSERT_TRUE(open_key().set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_EQ(open_key().read_value("campaign")->data, kCampaign);
}

TEST_F(RegistryRoundTrip, AKeyOpenedForReadingRefusesWritesAndKeepsTheValue) {
    ASSERT_TRUE(open_key().set_value("campaign", RegistryValueType::String, kCampaign));
    RegistryKey for_reading = open_key(KeyAccess::Read);
    auto written = for_reading.set_value("campaign", RegistryValueType::String, {{'x', 0, 0, 0}});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find(" (os error "), std::string::npos) << written.error().message;
    EXPECT_EQ(for_reading.read_value("campaign")->data, kCampaign);
}

TEST_F(RegistryRoundTrip, AClosedKeyRefusesEveryCall) {
    RegistryKey key = open_key();
    key.close();
    // Closing a closed key must do no harm. The last check opens the key afresh to show that the
    // refused write stored nothing.
    key.close();
    EXPECT_FALSE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_FALSE(key.read_value("campaign"));
    EXPECT_FALSE(open_key().read_value("campaign"));
}

TEST_F(RegistryRoundTrip, AMovedKeyIsClosedOnceAndStillWorksWhereItWentTo) {
    RegistryKey first = open_key();
    // Both objects are destroyed at the end of the test, second before first, so the move must
    // leave first with nothing to close.
    RegistryKey second = std::move(first);
    ASSERT_TRUE(second.set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_EQ(second.read_value("campaign")->data, kCampaign);
}

TEST_F(RegistryRoundTrip, ReadingAMissingValueFailsWithTheSystemsText) {
    auto value = open_key().read_value("campaign");
    ASSERT_FALSE(value);
    EXPECT_NE(value.error().message.find(" (os error "), std::string::npos) << value.error().message;
}

TEST_F(RegistryRoundTrip, FailuresNameTheKeyAndTheValueBeforeTheReason) {
    const std::string key_name = "HKEY_CURRENT_USER\\" + place_.subkey();
    const std::string value = "the value `campaign` of the registry key `" + key_name + "`: ";
    RegistryKey closed = open_key();
    closed.close();
    struct Failure {
        const char* what;
        std::string text;
        std::string starts_with;
    };
    const Failure failures[] = {
        {"missing value", open_key().read_value("campaign").error().message, "cannot read " + value},
        {"read-only key",
         open_key(KeyAccess::Read).set_value("campaign", RegistryValueType::Dword, kOther).error().message,
         "cannot set " + value},
        {"closed key", closed.read_value("campaign").error().message, "cannot read " + value},
    };
    for (const auto& failure : failures) {
        EXPECT_TRUE(failure.text.starts_with(failure.starts_with)) << failure.what << ": " << failure.text;
        EXPECT_GT(failure.text.size(), failure.starts_with.size()) << failure.what << " gives no reason";
    }
    // A closed key gives a fixed reason instead of a system text, so here the whole message can be
    // compared.
    EXPECT_EQ(closed.set_value("campaign", RegistryValueType::Dword, kOther).error().message,
              "cannot set the value `campaign` of the registry key `" + key_name + "`: the key is closed");
}

}  // namespace
}  // namespace vexu::platform

/*
 * Checks the channel over which a command sends messages to the page, and the queue that holds
 * payloads too large to travel inside a script. A Channel is parsed from its text form and runs
 * scripts on a RecordingWebView, whose recorded list the tests compare. Small payloads appear in
 * the script itself; large ones leave an id there, with which the payload is taken from
 * ChannelDataQueue. Copies of a channel share one index counter, and releasing the last copy sends
 * an end record, so the tests close the channel's scope before they read the full list. The queue
 * is one shared instance, and its tests pass ids and owners to it directly.
 */
#include "commands/bridge/channel.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "tests/support/recording_webview.h"

namespace vexu::commands {
namespace {

using vexu::testing::RecordingWebView;

class ChannelTest : public ::testing::Test {
protected:
    // A helper that returns a value cannot use ASSERT, so a failed parse is reported by EXPECT and
    // value() is still called afterwards. The default text gives id 77, which appears as '_77' in
    // the expected scripts.
    Channel open(std::string_view text = "__CHANNEL__:77") {
        auto channel = Channel::parse(text, view_);
        EXPECT_TRUE(channel) << channel.error().message;
        return std::move(channel).value();
    }

    // The data id a queued delivery asks the page to fetch, or nothing when the payload travelled inline.
    static std::optional<std::uint32_t> queued_id(const std::string& script) {
        std::smatch match;
        if (!std::regex_search(script, match, std::regex("'Host-Channel-Id': '(\\d+)'"))) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(match[1]));
    }

    // The fixture keeps its own reference, so the recorded scripts can still be read after every
    // channel has gone.
    std::shared_ptr<RecordingWebView> view_ = std::make_shared<RecordingWebView>();
};

TEST_F(ChannelTest, MessagesFromThreeThreadsGetDistinctIndexesThenTheEndRecord) {
    {
        // The block releases this copy, and the threads' copies with it, before the scripts are
        // read; otherwise the end record might not be there yet.
        Channel channel = open();
        std::vector<std::thread> senders;
        for (int i = 0; i < 3; ++i) senders.emplace_back([channel, i] { channel.send(Json(i)); });
        for (auto& sender : senders) sender.join();
    }
    auto scripts = view_->scripts();
    ASSERT_EQ(scripts.size(), 4u);
    // A set, because the threads may send in any order: which message gets which index is left
    // open, but 0, 1 and 2 must each occur once. The end record then takes the next index, 3.
    std::set<std::string> indexes;
    std::regex message(R"(^window\['_77'\]\(\{ message: \d, index: (\d) \}\)$)");
    for (int i = 0; i < 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(scripts[i], match, message)) << scripts[i];
        indexes.insert(match[1]);
    }
    EXPECT_EQ(indexes, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(scripts[3], "window['_77']({ end: true, index: 3 })");
}

TEST_F(ChannelTest, CopiesShareOneCounterAndTheLastReleaseEnds) {
    {
        Channel first = open();
        {
            Channel second = first;
            second.send(Json("a"));
        }
        // Still one script: releasing second sends no end record while first is alive.
        EXPECT_EQ(view_->scripts().size(), 1u);
        first.send(Bytes{1, 2});
    }
    EXPECT_EQ(view_->scripts(),
              (std::vector<std::string>{"window['_77']({ message: \"a\", index: 0 })",
                                        "window['_77']({ message: new Uint8Array([1,2]).buffer, index: 1 })",
                                        "window['_77']({ end: true, index: 2 })"}));
}

// A payload just below or exactly at a size limit, and the way it is expected to travel.
struct SizeCase {
    const char* name;
    Body payload;
    bool inline_expected;
};

class ChannelPayloadSize : public ChannelTest, public ::testing::WithParamInterface<SizeCase> {};

// JSON is measured by its text and bytes by their count. 8191 bytes of JSON still go inline and
// 8192 go through the queue; for raw bytes the change comes between 1023 and 1024.
TEST_P(ChannelPayloadSize, SmallTravelsInlineLargeThroughTheQueue) {
    const auto& c = GetParam();
    {
        Channel channel = open();
        if (auto* json = std::get_if<Json>(&c.payload)) {
            channel.send(*json);
        } else {
            channel.send(std::get<Bytes>(c.payload));
        }
    }
    auto scripts = view_->scripts();
    // One message and one end record, whichever way the payload went.
    ASSERT_EQ(scripts.size(), 2u);
    auto id = queued_id(scripts[0]);
    EXPECT_EQ(!id.has_value(), c.inline_expected) << scripts[0].substr(0, 120);
    // An inline payload left no id in the script, so there is nothing to take from the queue.
    if (!id) return;
    EXPECT_NE(scripts[0].find("invoke('plugin:__HOST_CHANNEL__|fetch', null"), std::string::npos);
    EXPECT_NE(scripts[0].find("window['_77']({ message: message, index: 0 })"), std::string::npos);
    auto taken = ChannelDataQueue::instance().take(*id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, c.payload);
    // Taking removes the entry, so the same id gives nothing the second time.
    EXPECT_FALSE(ChannelDataQueue::instance().take(*id));
}

// A JSON string of n characters is n + 2 bytes of JSON text.
INSTANTIATE_TEST_SUITE_P(Limits, ChannelPayloadSize,
                         ::testing::Values(SizeCase{"json_8191", Body(Json(std::string(8189, 'x'))), true},
                                           SizeCase{"json_8192", Body(Json(std::string(8190, 'x'))), false},
                                           SizeCase{"raw_1023", Body(Bytes(1023, 7)), true},
                                           SizeCase{"raw_1024", Body(Bytes(1024, 7)), false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string text;
    std::string failure;  // empty when it parses
};

class ChannelParse : public ChannelTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ChannelParse, ReadsOnlyTheChannelForm) {
    auto channel = Channel::parse(GetParam().text, view_);
    EXPECT_EQ(channel ? "" : channel.error().message, GetParam().failure);
}

// The id must fit 32 bits, so 4294967295 passes and one more fails. A leading plus is accepted, a
// trailing space is not. The prefix is compared with its case and judged before the id, so a bare
// "1" is an invalid channel string.
INSTANTIATE_TEST_SUITE_P(Texts, ChannelParse,
                         ::testing::Values(ParseCase{"zero", "__CHANNEL__:0", ""},
                                           ParseCase{"plus_sign_and_largest", "__CHANNEL__:+4294967295", ""},
                                           ParseCase{"above_largest", "__CHANNEL__:4294967296", "invalid channel ID"},
                                           ParseCase{"no_id", "__CHANNEL__:", "invalid channel ID"},
                                           ParseCase{"trailing_space", "__CHANNEL__:1 ", "invalid channel ID"},
                                           ParseCase{"lower_case_prefix", "__channel__:1", "invalid channel string"},
                                           ParseCase{"no_prefix", "1", "invalid channel string"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The later entry is taken first, so entries are found by id and not by their order in the queue.
TEST(ChannelDataQueue, IdsAreDistinctAndEntriesGoneOnceTaken) {
    auto& queue = ChannelDataQueue::instance();
    std::uint32_t a = queue.push(Json(1));
    std::uint32_t b = queue.push(Bytes{9});
    EXPECT_NE(a, b);
    EXPECT_EQ(queue.take(b), Body(Bytes{9}));
    EXPECT_EQ(queue.take(a), Body(Json(1)));
    EXPECT_EQ(queue.take(a), std::nullopt);
}

// A page reloaded, or another document, must not be handed what was queued for a document before it.
TEST(ChannelDataQueue, AnEntryGoesOnlyToTheDocumentItWasQueuedFor) {
    auto& queue = ChannelDataQueue::instance();
    const DataOwner owner{"main", "document-a"};
    std::uint32_t id = queue.push(Json("for a"), owner);
    EXPECT_EQ(queue.take(id, DataOwner{"main", "document-b"}), std::nullopt);
    EXPECT_EQ(queue.take(id, DataOwner{"second", "document-a"}), std::nullopt);
    // The two refused attempts must not have used up the entry: its owner still receives it.
    EXPECT_EQ(queue.take(id, owner), Body(Json("for a")));
}

// A document seen in "main" clears what was queued for other documents of "main", but leaves the
// entry of "second" alone. The old entry is asked for with its own owner, so getting nothing shows
// that it was dropped, not merely refused.
TEST(ChannelDataQueue, AnotherDocumentOfTheWebViewDropsWhatWasQueuedForTheOne) {
    auto& queue = ChannelDataQueue::instance();
    std::uint32_t first = queue.push(Bytes(5000, 1), DataOwner{"main", "before-the-reload"});
    std::uint32_t elsewhere = queue.push(Bytes(5000, 2), DataOwner{"second", "its-document"});
    std::uint32_t current = queue.push(Bytes(5000, 3), DataOwner{"main", "after-the-reload"});
    queue.document_seen(DataOwner{"main", "after-the-reload"});
    EXPECT_EQ(queue.take(first, DataOwner{"main", "before-the-reload"}), std::nullopt);
    EXPECT_EQ(queue.take(elsewhere, DataOwner{"second", "its-document"}), Body(Bytes(5000, 2)));
    EXPECT_EQ(queue.take(current, DataOwner{"main", "after-the-reload"}), Body(Bytes(5000, 3)));
}

TEST(ChannelDataQueue, HoldsNoMoreThanItsBoundAndKeepsTheNewest) {
    auto& queue = ChannelDataQueue::instance();
    const DataOwner owner{"main", "never-fetches"};
    // Just over a third of the bound, so two pieces fit and three do not. With a bound of 100 a
    // piece would be 34: two make 68, three make 102. After four pushes the oldest two must
    // therefore be gone.
    const std::size_t piece = kMaxQueuedBytes / 3 + 1;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(queue.push(Bytes(piece, static_cast<std::uint8_t>(i)), owner));
    EXPECT_LE(queue.queued_bytes(), kMaxQueuedBytes);
    EXPECT_EQ(queue.take(ids[0], owner), std::nullopt);
    EXPECT_EQ(queue.take(ids[1], owner), std::nullopt);
    // Taking both survivors also empties the shared queue of these large pieces, so they do not
    // count against the bound in later tests.
    EXPECT_EQ(queue.take(ids[3], owner), Body(Bytes(piece, 3)));
    EXPECT_EQ(queue.take(ids[2], owner), Body(Bytes(piece, 2)));
}

}  // namespace
}  // namespace vexu::commands

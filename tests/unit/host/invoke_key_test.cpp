/*
 * Checks the encoding of 16 bytes as a 20-character Z85 key. Known byte patterns must give known
 * keys, and a decoder kept here must turn each key back into its bytes. The same decoder then
 * judges keys from make_invoke_key, whose bytes the test cannot know.
 */
#include "host/invoke_key.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexu::host {
namespace {

// Takes at most 16 values, as the index is not checked; fewer leave the remaining bytes zero.
std::array<std::byte, 16> bytes_of(std::initializer_list<int> values) {
    std::array<std::byte, 16> bytes{};
    std::size_t i = 0;
    for (int v : values) bytes[i++] = static_cast<std::byte>(v);
    return bytes;
}

std::array<std::byte, 16> filled(int value) {
    std::array<std::byte, 16> bytes{};
    bytes.fill(static_cast<std::byte>(value));
    return bytes;
}

// Z85 decoding, written independently of the encoder so that a round trip checks it.
std::optional<std::array<std::byte, 16>> decode(std::string_view key) {
    // Every 4 bytes become 5 characters, so 16 bytes always make 20.
    if (key.size() != 20) return std::nullopt;
    std::array<std::byte, 16> bytes{};
    for (std::size_t group = 0; group < 4; ++group) {
        // Needs 64 bits: five base-85 digits reach 85^5 - 1 = 4437053124, which is more than 32
        // bits can hold.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            // A character's position in the alphabet is its digit, most significant first. "Hello"
            // reads as 43, 14, 21, 21, 24, which adds up to 0x864FD26F.
            auto digit = kZ85Alphabet.find(key[group * 5 + i]);
            if (digit == std::string_view::npos) return std::nullopt;
            value = value * 85 + digit;
        }
        // Some five-character groups stand for no 4 bytes; "%nSc0" is the highest that does, being
        // 0xFFFFFFFF.
        if (value > 0xFFFFFFFFu) return std::nullopt;
        // Highest byte first, so 0x864FD26F unpacks to 86 4F D2 6F.
        for (std::size_t i = 0; i < 4; ++i)
            bytes[group * 4 + i] = static_cast<std::byte>((value >> (24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

struct KeyCase {
    const char* name;
    std::array<std::byte, 16> bytes;
    const char* key;
};

class InvokeKeyEncoding : public testing::TestWithParam<KeyCase> {};

TEST_P(InvokeKeyEncoding, GivesTheKnownKeyAndDecodesBack) {
    const KeyCase& c = GetParam();
    std::string key = encode_invoke_key(c.bytes);
    EXPECT_EQ(key, c.key);
    auto decoded = decode(key);
    // Stops here when the key does not decode, as the next line dereferences the result.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.bytes);
}

// The first case is the test vector of the Z85 definition (ZeroMQ RFC 32), repeated to fill 16 bytes.
INSTANTIATE_TEST_SUITE_P(KnownBytes, InvokeKeyEncoding,
                         testing::Values(KeyCase{"rfc_vector",
                                                 bytes_of({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B, 0x86, 0x4F,
                                                           0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}),
                                                 "HelloWorldHelloWorld"},
                                         KeyCase{"all_zero", filled(0x00), "00000000000000000000"},
                                         KeyCase{"all_ff", filled(0xFF), "%nSc0%nSc0%nSc0%nSc0"},
                                         KeyCase{"counting",
                                                 bytes_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                                                 "009c61o!#m2NH?C3>iWS"}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Fresh keys have no expected text, so only their length, their decodability and their being
// different are checked.
TEST(InvokeKey, FreshKeysAreValidAndDiffer) {
    std::string first = make_invoke_key();
    std::string second = make_invoke_key();
    EXPECT_NE(first, second);
    for (const auto& key : {first, second}) {
        EXPECT_EQ(key.size(), 20u);
        EXPECT_TRUE(decode(key).has_value()) << key;
    }
}

}  // namespace
}  // namespace vexu::host

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/code_signature.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixture_cases.h"
#include "tests/unit/signature/fixtures.h"
#ifndef _WIN32
#include "platform/authenticode/authenticode.h"
#endif

namespace vexu::test {
namespace {

using platform::SignatureProblem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Where `needle` first occurs in `b` at or after `from`.
std::size_t find(const Bytes& b, const Bytes& needle, std::size_t from) {
    auto at = std::search(b.begin() + std::ptrdiff_t(from), b.end(), needle.begin(), needle.end());
    if (at == b.end()) throw std::runtime_error("the fixture lacks an expected byte pattern");
    return std::size_t(at - b.begin());
}

// The fields of the signed PE32+ fixture that the mutations below change.
struct Fields {
    std::size_t pe, optional, magic, checksum, count, security, table, table_size;
};
Fields fields_of(const Bytes& b) {
    Fields f{};
    f.pe = get32(b, 0x3C);
    f.optional = f.pe + 24;
    f.magic = f.optional;
    f.checksum = f.optional + 64;
    f.count = f.optional + 108;
    f.security = f.optional + 112 + 4 * 8;
    f.table = get32(b, f.security);
    f.table_size = get32(b, f.security + 4);
    return f;
}

// Moves the certificate table from the end of the file to `at`, ahead of the bytes that were there. Every byte
// the signed digest covers keeps its order, so only the table's new place shows that the file was changed.
void move_table(Bytes& b, const Fields& f, std::size_t at) {
    const Bytes table(b.begin() + std::ptrdiff_t(f.table), b.end());
    b.resize(f.table);
    b.insert(b.begin() + std::ptrdiff_t(at), table.begin(), table.end());
    put32(b, f.security, std::uint32_t(at));
}

// Adds `extra` after the certificate table and counts it in the table's size, where the digest does not reach.
void enlarge_table(Bytes& b, const Fields& f, const Bytes& extra) {
    b.insert(b.end(), extra.begin(), extra.end());
    put32(b, f.security + 4, std::uint32_t(f.table_size + extra.size()));
}

// Adds 8 zero bytes to the end of the table, of which the signature's entry counts `inside`; the rest are the
// padding that rounds the entry up to 8 bytes.
void pad_entry(Bytes& b, const Fields& f, std::uint32_t inside) {
    enlarge_table(b, f, Bytes(8, 0));
    put32(b, f.table, get32(b, f.table) + inside);
}

// A second well-formed entry of 16 bytes, of the same revision and type as a signature, holding `text` (8 bytes).
Bytes second_entry(const char (&text)[9]) {
    Bytes entry = {16, 0, 0, 0, 0x00, 0x02, 0x02, 0x00};
    entry.insert(entry.end(), text, text + 8);
    return entry;
}

struct Mutation {
    const char* name;
    std::function<void(Bytes&, const Fields&)> apply;
    std::optional<SignatureProblem> problem;  // nothing: still verifies
    const char* detail;
    // The reason is the verifier's rather than the reader's: on Windows the system's, in its own words.
    bool verifier_words = false;
    // Wine's trust verification lets the change pass; Linux holds it.
    bool wine_misses = false;
};

void PrintTo(const Mutation& m, std::ostream* out) { *out << m.name; }

const Mutation kMutations[] = {
    {"checksum_changed", [](Bytes& b, const Fields& f) { put32(b, f.checksum, 0x12345678); }, std::nullopt, ""},
    {"no_mz", [](Bytes& b, const Fields&) { b[0] = 'X'; }, SignatureProblem::NotWindowsProgram, ""},
    {"header_pointer_past_end", [](Bytes& b, const Fields&) { put32(b, 0x3C, std::uint32_t(b.size() - 8)); },
     SignatureProblem::NotWindowsProgram, ""},
    {"header_pointer_huge", [](Bytes& b, const Fields&) { put32(b, 0x3C, 0xFFFFFFF0u); },
     SignatureProblem::NotWindowsProgram, ""},
    {"no_pe_signature", [](Bytes& b, const Fields& f) { b[f.pe + 1] = 'X'; }, SignatureProblem::NotWindowsProgram, ""},
    {"unknown_optional_header", [](Bytes& b, const Fields& f) { put16(b, f.magic, 0x107); },
     SignatureProblem::Malformed, "the optional header has an unknown format"},
    {"optional_header_too_short", [](Bytes& b, const Fields& f) { put16(b, f.pe + 4 + 16, 100); },
     SignatureProblem::Malformed, "the optional header is too short"},
    {"directories_past_optional_header", [](Bytes& b, const Fields& f) { put16(b, f.pe + 4 + 16, 112 + 36); },
     SignatureProblem::Malformed, "the data directories run past the optional header"},
    {"four_directories", [](Bytes& b, const Fields& f) { put32(b, f.count, 4); }, SignatureProblem::NotSigned, ""},
    {"empty_security_entry", [](Bytes& b, const Fields& f) { put32(b, f.security + 4, 0); },
     SignatureProblem::NotSigned, ""},
    {"table_in_headers", [](Bytes& b, const Fields& f) { put32(b, f.security, 0x40); }, SignatureProblem::Malformed,
     "the certificate table overlaps the headers"},
    {"table_size_overflows", [](Bytes& b, const Fields& f) { put32(b, f.security + 4, 0xFFFFFFFFu); },
     SignatureProblem::Malformed, "the certificate table runs past the end of the file"},
    {"table_too_short", [](Bytes& b, const Fields& f) { put32(b, f.security + 4, 4); }, SignatureProblem::Malformed,
     "the certificate table is too short"},
    {"entry_shorter_than_header", [](Bytes& b, const Fields& f) { put32(b, f.table, 7); }, SignatureProblem::Malformed,
     "the certificate table's first entry has an impossible length"},
    {"entry_longer_than_table", [](Bytes& b, const Fields& f) { put32(b, f.table, get32(b, f.security + 4) + 1); },
     SignatureProblem::Malformed, "the certificate table's first entry has an impossible length"},
    {"entry_not_pkcs7", [](Bytes& b, const Fields& f) { put16(b, f.table + 6, 1); }, SignatureProblem::Malformed,
     "the certificate table's first entry is not an Authenticode signature"},
    {"signature_not_der", [](Bytes& b, const Fields& f) { b[f.table + 8] = 0x04; }, SignatureProblem::Malformed,
     "the signature is not valid PKCS #7 data", true},
    {"signature_cut_to_its_start",
     [](Bytes& b, const Fields& f) {
         put32(b, f.table, 8 + 8);
         put32(b, f.security + 4, 8 + 8);
         b.resize(f.table + 8 + 8);
     },
     SignatureProblem::Malformed, "the signature is not valid PKCS #7 data", true},
    {"code_byte_changed", [](Bytes& b, const Fields&) { b[0x800] ^= 1; }, SignatureProblem::Mismatch,
     "the program's contents differ from the signed digest"},
    {"table_too_large",
     [](Bytes& b, const Fields& f) {
         const std::uint32_t size = (64u << 20) + 8;
         b.resize(f.table + size);
         put32(b, f.security + 4, size);
     },
     SignatureProblem::Malformed, "the certificate table is too large"},
    // The signed content's link text, which only the signer's messageDigest protects.
    {"signed_content_changed",
     [](Bytes& b, const Fields& f) {
         b[find(b, {'<', 0, '<', 0, '<', 0, 'O', 0}, f.table) + 6] ^= 1;
     },
     SignatureProblem::Mismatch, "the signed content differs from the signer's digest of it", true, true},
    // The last byte of the DER signature is the signer's signature value.
    {"signer_signature_changed",
     [](Bytes& b, const Fields& f) {
         ASSERT_EQ(b[f.table + 8 + 1], 0x82);
         b[f.table + 8 + 4 + (b[f.table + 8 + 2] << 8 | b[f.table + 8 + 3]) - 1] ^= 1;
     },
     SignatureProblem::Mismatch, "the signer's signature does not verify", true},
    {"security_entry_moved", [](Bytes& b, const Fields& f) { put32(b, f.security, get32(b, f.security) - 8); },
     SignatureProblem::Malformed, "the certificate table is not at the end of the file"},
    // A table anywhere but at the end of the file, or holding more than the signature, leaves bytes uncovered.
    {"table_moved_into_the_middle", [](Bytes& b, const Fields& f) { move_table(b, f, (f.table / 2) & ~7u); },
     SignatureProblem::Malformed, "the certificate table is not at the end of the file"},
    {"table_enlarged_over_appended_bytes",
     [](Bytes& b, const Fields& f) {
         enlarge_table(b, f, {'c', 'h', 'a', 'n', 'g', 'e', 'd', '!'});
     },
     SignatureProblem::Malformed, "the certificate table's size does not match its entries"},
    {"table_enlarged_by_a_part_entry",
     [](Bytes& b, const Fields& f) {
         enlarge_table(b, f, {0, 0, 0, 0});
     },
     SignatureProblem::Malformed, "the certificate table's size does not match its entries"},
    {"table_enlarged_by_a_second_entry",
     [](Bytes& b, const Fields& f) { enlarge_table(b, f, second_entry("payload!")); }, SignatureProblem::Malformed,
     "the certificate table has more than one entry"},
    {"table_after_unsigned_bytes",
     [](Bytes& b, const Fields& f) {
         b.insert(b.begin() + std::ptrdiff_t(f.table), 4, 0);
         put32(b, f.security, std::uint32_t(f.table + 4));
     },
     SignatureProblem::Malformed, "the certificate table is not aligned to 8 bytes"},
    // osslsigncode counts the padding after the signature in the entry's length; the format allows it outside too.
    {"padding_outside_the_entry", [](Bytes& b, const Fields& f) { pad_entry(b, f, 4); }, std::nullopt, ""},
    {"zeros_after_the_signature", [](Bytes& b, const Fields& f) { pad_entry(b, f, 8); }, std::nullopt, ""},
    {"padding_outside_the_entry_not_zero",
     [](Bytes& b, const Fields& f) {
         pad_entry(b, f, 4);
         b.back() = 1;
     },
     SignatureProblem::Malformed, "the certificate table's padding is not zero"},
    {"padding_inside_the_entry_not_zero",
     [](Bytes& b, const Fields& f) {
         pad_entry(b, f, 8);
         b.back() = 1;
     },
     SignatureProblem::Malformed, "the certificate table's padding is not zero"},
};

class PeReader : public ::testing::TestWithParam<Mutation> {};

TEST_P(PeReader, RejectsEachDamagedFieldForItsReason) {
    if (GetParam().wine_misses && running_under_wine())
        GTEST_SKIP() << "Wine's trust verification does not compare the signer's digest with the signed content";
    Bytes bytes = read_bytes(signing_fixture("good.exe"));
    const Fields fields = fields_of(bytes);
    ASSERT_EQ(get32(bytes, fields.magic) & 0xFFFF, 0x20Bu) << "the fixture is expected to be PE32+";
    GetParam().apply(bytes, fields);

    // Through a file, so that each system's whole check (on Windows the system's, after our reader) sees it.
    vexu::testing::TestHome home;
    const auto file = home.tmp() / "mutated.exe";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto verified = platform::verify_code_signature(file, test_expectation());
    if (!GetParam().problem) {
        EXPECT_TRUE(verified.ok()) << verified.error().message;
        return;
    }
    ASSERT_FALSE(verified.ok());
#ifdef _WIN32
    if (GetParam().verifier_words) {
        const std::string reason = platform::signature_rejection_text(file, {*GetParam().problem, ""});
        EXPECT_EQ(verified.error().message.substr(0, reason.size()), reason) << verified.error().message;
        return;
    }
#endif
    EXPECT_EQ(verified.error().message,
              platform::signature_rejection_text(file, {*GetParam().problem, GetParam().detail}));
}

INSTANTIATE_TEST_SUITE_P(Mutations, PeReader, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test

// The verifier over OpenSSL, which Linux alone has, on bytes in memory.
#ifndef _WIN32
namespace vexu::test {
namespace {

// Every prefix of a signed program is rejected cleanly, whatever field the cut lands in.
TEST(PeReaderPrefixes, EveryPrefixIsRejected) {
    const Bytes bytes = read_bytes(signing_fixture("good.exe"));
    for (std::size_t length = 0; length < bytes.size(); length += (length < 512 ? 1 : 97)) {
        platform::pe::MemorySource source(std::span(bytes.data(), length));
        auto checked = platform::signature::check_authenticode(source, test_expectation());
        ASSERT_FALSE(checked.ok()) << length;
        EXPECT_TRUE(checked.error().problem == SignatureProblem::NotWindowsProgram ||
                    checked.error().problem == SignatureProblem::Malformed)
            << length << ": " << checked.error().detail;
    }
}

}  // namespace
}  // namespace vexu::test

namespace vexu::test {
namespace {

struct ForgedTime {
    const char* fixture;
    const char* time;  // the counter-signature's time as it is encoded in the fixture
};

void PrintTo(const ForgedTime& c, std::ostream* out) { *out << c.fixture; }

class CounterSignature : public ::testing::TestWithParam<ForgedTime> {};

// Moving a counter-signature's time by a day breaks its signature, so the expired signer is judged by the present
// time again.
TEST_P(CounterSignature, WithAChangedTimeNoLongerVouchesForTheSigner) {
    Bytes bytes = read_bytes(signing_fixture(GetParam().fixture));
    const std::string time = GetParam().time;
    const std::size_t at = find(bytes, Bytes(time.begin(), time.end()), fields_of(bytes).table);
    bytes[at + time.find("0601") + 3] = '2';

    platform::pe::MemorySource source(bytes);
    auto checked = platform::signature::check_authenticode(source, test_expectation());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().problem, SignatureProblem::Untrusted);
    EXPECT_EQ(checked.error().detail, chain_reason("certificate has expired", kExpired));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CounterSignature,
                         ::testing::Values(ForgedTime{"expired-timestamped.exe", "20200601000000Z"},
                                           ForgedTime{"expired-legacy-timestamped.exe", "200601000000Z"}),
                         [](const ::testing::TestParamInfo<ForgedTime>& info) {
                             return std::string(info.index == 0 ? "rfc3161" : "pkcs9");
                         });

}  // namespace
}  // namespace vexu::test
#endif

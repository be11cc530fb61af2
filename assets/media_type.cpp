/*
 * Names a media type from a body's leading bytes and, where these settle nothing, from the path's
 * ending. Sniffing runs in three steps whose order matters: the main signatures, the HTML
 * openings, then the late signatures. media_type_for falls back to the ending after that, except
 * for SVG, where the ending alone counts. The returned views point at string literals, so they
 * stay valid after the body is gone.
 */
#include "assets/media_type.h"

#include <array>
#include <string>

#include "base/text.h"

namespace vexu::assets {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A body too short to hold the pattern is a mismatch, not an error: "ustar" at offset 257 needs at
// least 262 bytes.
bool has_at(Bytes bytes, std::size_t offset, std::string_view pattern) {
    if (bytes.size() < offset + pattern.size()) return false;
    // The cast matters where char is signed: there a pattern byte such as \xFF would be -1 and
    // never equal 255.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (bytes[offset + i] != static_cast<std::uint8_t>(pattern[i])) return false;
    return true;
}

struct Signature {
    std::size_t offset;
    // Made from sv literals, so that zero bytes count: "\0asm" has four bytes, where a plain C
    // string would end at once.
    std::string_view magic;
    std::string_view media_type;
    // A second pattern some formats need, such as the form type inside a RIFF container.
    std::size_t second_offset = 0;
    std::string_view second_magic = {};
};

using namespace std::string_view_literals;

// Tried in order, the first match wins. Every binary family comes before the text signatures, so that a font,
// picture or archive is never taken for a document; a container comes after the formats that refine it.
constexpr auto kSignatures = std::to_array<Signature>({
    // Applications.
    {0, "\0asm"sv, "application/wasm"},
    {0,
     "\x7F"
     "ELF"sv,
     "application/x-executable"},
    {0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
    {0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    // Archives.
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B\x08"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    {0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    {0,
     "\xFD"
     "7zXZ\0"sv,
     "application/x-xz"},
    {0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    {257, "ustar"sv, "application/x-tar"},
    // Audio.
    {0, "ID3"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {0, "MThd"sv, "audio/midi"},
    {0, "#!AMR"sv, "audio/amr"},
    {0, "RIFF"sv, "audio/x-wav", 8, "WAVE"sv},
    // Books.
    {60, "BOOKMOBI"sv, "application/x-mobipocket-ebook"},
    // Documents.
    {0, "%PDF-"sv, "application/pdf"},
    {0, "{\\rtf"sv, "application/rtf"},
    {0, "%!PS"sv, "application/postscript"},
    // Fonts.
    {0, "\0\x01\0\0\0"sv, "application/font-sfnt"},
    {0, "OTTO\0"sv, "application/font-sfnt"},
    {0, "ttcf"sv, "font/collection"},
    {0, "wOFF"sv, "application/font-woff"},
    {0, "wOF2"sv, "font/woff2"},
    // Images.
    {0, "\x89PNG"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "RIFF"sv, "image/webp", 8, "WEBP"sv},
    {0, "II*\0"sv, "image/tiff"},
    {0, "MM\0*"sv, "image/tiff"},
    {0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    {0, "\0\0\x01\0"sv, "image/vnd.microsoft.icon"},
    {4, "ftypavif"sv, "image/avif"},
    {4, "ftypheic"sv, "image/heic"},
    {0, "BM"sv, "image/bmp"},
    // Video.
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {0, "FLV\x01"sv, "video/x-flv"},
    {0, "RIFF"sv, "video/x-msvideo", 8, "AVI "sv},
    {4, "ftypqt"sv, "video/quicktime"},
    {4, "ftyp"sv, "video/mp4"},
    // Text other than markup.
    {0, "BEGIN:VCARD"sv, "text/vcard"},
    {0, "BEGIN:VCALENDAR"sv, "text/calendar"},
});

// Upper case, since is_html raises the body's letters before comparing; a lower-case entry would
// not match.
constexpr auto kHtmlOpenings = std::to_array<std::string_view>({
    "<!DOCTYPE HTML",
    "<HTML",
    "<HEAD",
    "<SCRIPT",
    "<IFRAME",
    "<H1",
    "<DIV",
    "<FONT",
    "<TABLE",
    "<A",
    "<STYLE",
    "<TITLE",
    "<B",
    "<BODY",
    "<BR",
    "<P",
    "<!--",
});

// Matched after the binary and plain-text families: these look like text and must not shadow them.
constexpr auto kLateSignatures = std::to_array<Signature>({
    {0, "<?xml"sv, "text/xml"},
    {0, "#!"sv, "text/x-shellscript"},
    {0, "\xEF\xBB\xBF"sv, "text/plain"},
    {0, "\xFE\xFF"sv, "text/plain"},
    {0, "\xFF\xFE"sv, "text/plain"},
});

// A RIFF body with "WEBP" at byte 8 fails the WAVE entry here and goes on to the image one.
bool matches(const Signature& signature, Bytes bytes) {
    return has_at(bytes, signature.offset, signature.magic) &&
           (signature.second_magic.empty() || has_at(bytes, signature.second_offset, signature.second_magic));
}

// Leading white space is skipped and case ignored, so "\n <html>" counts as HTML. A byte order
// mark is not skipped; such a body is left to the late signatures.
bool is_html(Bytes bytes) {
    std::size_t start = 0;
    while (start < bytes.size() &&
           std::string_view("\t\n\f\r ").find(static_cast<char>(bytes[start])) != std::string_view::npos)
        ++start;
    for (std::string_view opening : kHtmlOpenings) {
        std::size_t end = start + opening.size();
        // The body must be longer than the opening, because the byte after it is read below.
        if (bytes.size() <= end) continue;
        bool same = true;
        for (std::size_t i = 0; i < opening.size() && same; ++i)
            same = ascii_upper(static_cast<char>(bytes[start + i])) == opening[i];
        // The byte after the opening keeps short names from matching longer ones: "<body>" fails
        // "<B" at the "o" and matches "<BODY".
        if (same && (bytes[end] == ' ' || bytes[end] == '>')) return true;
    }
    return false;
}

struct Ending {
    std::string_view ending;
    std::string_view media_type;
};

constexpr auto kEndings = std::to_array<Ending>({
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
});

// The text after the last dot is looked up exactly, case included: "app.min.js" gives "js".
// Without a dot the whole path is looked up, so "docs" finds no entry and, like every unknown
// ending, becomes text/html.
std::string_view media_type_by_ending(std::string_view request_path) {
    std::size_t dot = request_path.rfind('.');
    std::string_view ending = dot == std::string_view::npos ? request_path : request_path.substr(dot + 1);
    for (const Ending& entry : kEndings)
        if (entry.ending == ending) return entry.media_type;
    return "text/html";
}

}  // namespace

std::optional<std::string_view> sniff_media_type(Bytes bytes) {
    for (const Signature& signature : kSignatures)
        if (matches(signature, bytes)) return signature.media_type;
    if (is_html(bytes)) return "text/html";
    // Tried late, so that a body opening with "#!AMR" has already been named audio/amr before the
    // shorter "#!" could claim it.
    for (const Signature& signature : kLateSignatures)
        if (matches(signature, bytes)) return signature.media_type;
    return std::nullopt;
}

std::string_view media_type_for(std::string_view request_path, Bytes body) {
    // An SVG file may open with "<?xml", which sniffing would name text/xml.
    if (!request_path.ends_with(".svg")) {
        auto sniffed = sniff_media_type(body);
        // Here text/plain comes from a byte order mark alone, which says nothing about the kind of
        // text: a script that opens with one still gets text/javascript from ".js".
        if (sniffed && *sniffed != "text/plain") return *sniffed;
    }
    return media_type_by_ending(request_path);
}

}  // namespace vexu::assets

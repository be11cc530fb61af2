#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_group.h"

namespace vexu::commands {

// How a program's collected output becomes part of a command's result.
class OutputEncoding {
public:
    // No label: strict UTF-8. "raw": the bytes as a list of numbers. Otherwise a label of the WHATWG Encoding
    // Standard; any other text fails with "unknown encoding " + label.
    static Result<OutputEncoding> from_label(const std::optional<std::string>& label);

    // Strict UTF-8 fails on the first malformed sequence; every other encoding replaces malformed input with
    // U+FFFD after removing its own byte-order mark.
    Result<Json> decode(const Bytes& bytes) const;

    // The WHATWG name of the encoding ("windows-1252"); empty for strict UTF-8 and raw.
    const std::string& name() const { return name_; }

private:
    enum class Kind { StrictUtf8, Raw, Label };
    OutputEncoding(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

// The first malformed sequence of `bytes` as "invalid utf-8 sequence of n bytes from index i" or
// "incomplete utf-8 byte sequence from index i"; nothing when all of it is valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// The WHATWG encoding name for a label (whitespace around it and letter case ignored), or nothing.
std::optional<std::string> encoding_for_label(std::string_view label);

// `bytes` decoded with the named WHATWG encoding; malformed input becomes U+FFFD.
std::string decode_text(std::string_view encoding, std::string_view bytes);

}  // namespace vexu::commands

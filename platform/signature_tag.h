#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vexu::platform {

// A signed Windows program carries its attribution text in its signature's unsigned part, its tag, where any text
// can be stamped on the one signed file and the file still verifies; an unsigned program carries it in its
// attribution slot. The tag is an unauthenticated attribute of the signature's signer (see
// platform/authenticode/tag_attribute.h).

// The largest certificate table whose tag a program reads. Real signatures, time stamps and nested signatures
// included, take some kilobytes; this keeps the read at start-up small whatever the file holds.
inline constexpr std::uint64_t kTaggedTableLimit = 256 << 10;

// The tag of the program file `program`, from a few small reads of its headers and one read of its certificate
// table. Nothing when the file cannot be read, is not a signed Windows program, has a certificate table that a
// signature check refuses or that is larger than kTaggedTableLimit, or has no tag that is well formed (UTF-8 of
// at most the slot's width).
std::optional<std::string> read_signature_tag(const std::filesystem::path& program);

// The signed Windows program file `program` with its tag set to `text`, which the caller has checked as a slot's
// text, or removed when no text is given. The certificate table, its entry's length and padding, its size in the
// headers and the headers' checksum are rewritten; every byte the signature covers stays as it was. Fails with the
// reason.
Result<std::vector<std::uint8_t>> retag_signed_program(std::span<const std::uint8_t> program,
                                                       std::optional<std::string_view> text);

}  // namespace vexu::platform

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vexu::platform::signature {

// A signed program's tag is an unauthenticated attribute of its signature's one signer, of a type of our own, whose
// one value is a UTF8String holding an attribution text. Nothing the signature covers (the signed content, the
// signer's authenticated attributes and its signature value) lies inside it, so writing, replacing or removing it
// leaves the signature as valid as it was.

// The tag's text in a DER signature (a PKCS #7 ContentInfo of signed data, perhaps followed by padding) when the
// signature has one tag and it is well formed: a UTF8String of valid UTF-8, at most the attribution slot's width.
// Nothing for anything else, damaged DER included.
std::optional<std::string> find_tag(std::span<const std::uint8_t> signature);

// The DER signature with its tag holding `value` (one whole DER element, in place of a UTF8String), or without a tag
// when no value is given. Every element of the signature but the containers from the outermost down to the
// signer's unauthenticated attributes is copied byte for byte; those get their new lengths. Padding after the
// signature is dropped. Fails with the reason, which completes "the program's signature cannot carry a tag: ".
Result<std::vector<std::uint8_t>> with_tag_value(std::span<const std::uint8_t> signature,
                                                 std::optional<std::span<const std::uint8_t>> value);

// The DER UTF8String holding `text`, the value of a well-formed tag.
std::vector<std::uint8_t> utf8_string_element(std::string_view text);

}  // namespace vexu::platform::signature

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexu::assets {

// The media type a file's leading bytes show, or nothing when no signature matches.
std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> bytes);

// The type an asset is served with, named from the request path and the body: SVG by its ending alone; anything
// else by its leading bytes, unless they show nothing or only plain text, and then by the path's ending.
std::string_view media_type_for(std::string_view request_path, std::span<const std::uint8_t> body);

}  // namespace vexu::assets

#include "host/icon.h"

#include <array>
#include <cstdint>

namespace vexu::host {
namespace {

constexpr int kSize = 32;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The shield of the logo on a dark rounded square: light blue above, dark blue in the lower point.
constexpr Rgba pixel(int x, int y) {
    constexpr Rgba background{0x0B, 0x14, 0x6C, 0xFF};
    constexpr Rgba light{0x5E, 0xC2, 0xEE, 0xFF};
    constexpr Rgba dark{0x00, 0x57, 0x9B, 0xFF};
    constexpr Rgba clear{0, 0, 0, 0};
    // Rounded corners of radius 6.
    auto outside_corner = [](int px, int py) {
        int cx = px < 6 ? 6 : (px > kSize - 7 ? kSize - 7 : px);
        int cy = py < 6 ? 6 : (py > kSize - 7 ? kSize - 7 : py);
        int dx = px - cx, dy = py - cy;
        return dx * dx + dy * dy > 36;
    };
    if (outside_corner(x, y)) return clear;
    int dx = x < kSize / 2 ? kSize / 2 - 1 - x : x - kSize / 2;  // distance from the middle column
    if (y >= 6 && y < 17 && dx < 10) return light;               // the shield's upper half
    if (y >= 17 && y < 27 && dx < 10 - (y - 17)) return dx < 2 ? background : (y < 21 ? light : dark);
    return background;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> make_pixels() {
    std::array<std::uint8_t, kSize * kSize * 4> pixels{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            Rgba p = pixel(x, y);
            auto at = static_cast<std::size_t>((y * kSize + x) * 4);
            pixels[at] = p.r;
            pixels[at + 1] = p.g;
            pixels[at + 2] = p.b;
            pixels[at + 3] = p.a;
        }
    return pixels;
}

constexpr auto kPixels = make_pixels();
static_assert(kPixels.size() == 4096);

}  // namespace

webview::Icon window_icon() { return webview::Icon{kSize, kSize, kPixels}; }

}  // namespace vexu::host

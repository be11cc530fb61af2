#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

using nlohmann::json;

// Runs `body` in the page once it has loaded and its fonts are ready.
json eval_in_page(Harness& harness, const std::string& body) {
    auto value = harness.eval("await document.fonts.ready;\n" + body);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : json();
}

constexpr const char* kBoxes = R"JS(
const box = (element) => {
  const r = element.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
};
const main = document.querySelector("main");
const [left, right] = main.children;
const [logo, headline, subtitle, track, status] = left.children;
return {
  body: box(document.body), root: box(document.getElementById("root")), main: box(main),
  left: box(left), logo: box(logo), headline: box(headline), subtitle: box(subtitle), track: box(track),
  status: box(status), right: box(right), picture: box(right.firstElementChild),
};
)JS";

struct Box {
    std::string name;
    double x, y, width, height;
};

class PageInWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new TestHome;
        harness_ = new Harness(*home_);
        auto loaded = harness_->wait_for_page();
        ASSERT_TRUE(loaded) << loaded.error().message;
    }
    static void TearDownTestSuite() {
        harness_->close();
        delete harness_;
        delete home_;
    }
    static TestHome* home_;
    static Harness* harness_;
};

TestHome* PageInWindow::home_ = nullptr;
Harness* PageInWindow::harness_ = nullptr;

TEST_F(PageInWindow, BoxesStandWhereTheLayoutPutsThem) {
    json boxes = eval_in_page(*harness_, kBoxes);
    const std::vector<Box> expected{
        {"body", 0, 0, 660, 400},       {"root", 0, 0, 660, 400},         {"main", 0, 0, 660, 400},
        {"left", 48, 48, 300, 304},     {"logo", 48, 48, 51, 51},         {"headline", 48, 131, 300, 80},
        {"subtitle", 48, 227, 300, 27}, {"track", 48, 278, 300, 9},       {"status", 48, 303, 300, 20},
        {"right", 396, 0, 264, 400},    {"picture", 398, 53.5, 262, 293},
    };
    for (const Box& box : expected) {
        const json& got = boxes[box.name];
        EXPECT_NEAR(got["x"].get<double>(), box.x, 1.0) << box.name;
        EXPECT_NEAR(got["y"].get<double>(), box.y, 1.0) << box.name;
        EXPECT_NEAR(got["width"].get<double>(), box.width, 1.0) << box.name;
        EXPECT_NEAR(got["height"].get<double>(), box.height, 1.0) << box.name;
    }
}

TEST_F(PageInWindow, HeadlineBreaksBetweenBuiltAndFor) {
    json tops = eval_in_page(*harness_, R"JS(
const headline = document.querySelector("h1");
const text = headline.firstChild;
const top = (node, word) => {
  const range = document.createRange();
  const at = node.data.indexOf(word);
  range.setStart(node, at);
  range.setEnd(node, at + word.length);
  return range.getBoundingClientRect().top;
};
return { first: top(text, "First"), built: top(text, "built"), for: top(text, "for"),
         crypto: top(headline.querySelector("span").firstChild, "Crypto") };
)JS");
    EXPECT_EQ(tops["first"], tops["built"]);
    EXPECT_NEAR(tops["for"].get<double>() - tops["built"].get<double>(), 40.0, 1.0);
    EXPECT_EQ(tops["for"], tops["crypto"]);
}

TEST_F(PageInWindow, BothFacesAreLoadedAndInUse) {
    json fonts = eval_in_page(*harness_, R"JS(
const faces = [...document.fonts].map((face) => ({ family: face.family, weight: face.weight, status: face.status }));
const family = (selector) => getComputedStyle(document.querySelector(selector)).fontFamily;
return { faces, headline: family("h1"), status: family("main p.text-sm") };
)JS");
    // A face is only fetched when text is drawn with it, so "loaded" also means "used".
    EXPECT_EQ(fonts["faces"], json::parse(R"([
        {"family": "Plus Jakarta Sans", "weight": "700", "status": "loaded"},
        {"family": "Plus Jakarta Sans", "weight": "400", "status": "loaded"}])"));
    EXPECT_EQ(fonts["headline"], "\"Plus Jakarta Sans\", sans-serif");
    EXPECT_EQ(fonts["status"], "\"Plus Jakarta Sans\", sans-serif");
}

struct Style {
    std::string selector;
    std::string property;
    std::string value;
};

TEST_F(PageInWindow, ElementsHaveTheirResolvedStyles) {
    const std::vector<Style> styles{
        {"h1", "font-size", "32px"},
        {"h1", "line-height", "40px"},
        {"h1", "font-weight", "700"},
        {"h1 span", "color", "rgb(90, 189, 255)"},
        {"main p:not(.text-sm)", "font-size", "18px"},
        {"main p:not(.text-sm)", "line-height", "27px"},
        {"main p:not(.text-sm)", "font-weight", "300"},
        {"main p.text-sm", "font-size", "14px"},
        {"main p.text-sm", "line-height", "20px"},
        {"main p.text-sm", "color", "rgb(255, 255, 255)"},
        {".overflow-hidden", "background-color", "rgb(255, 255, 255)"},
        {".overflow-hidden", "overflow", "hidden"},
        {".overflow-hidden > div", "background-color", "rgb(90, 189, 255)"},
        {".overflow-hidden > div", "transition-property", "width"},
        {".overflow-hidden > div", "transition-duration", "0.05s"},
        {".overflow-hidden > div", "transition-timing-function", "cubic-bezier(0.4, 0, 0.2, 1)"},
        {"body", "background-image", "url(\"page://localhost/bg.svg\")"},
        {"body", "background-size", "cover"},
        {"body", "color", "rgb(255, 255, 255)"},
        {"h1", "-webkit-user-select", "none"},
        {"img[alt='Vexu Visual']", "pointer-events", "none"},
    };
    json query = json::array();
    for (const Style& style : styles) query.push_back({style.selector, style.property});
    json values = eval_in_page(*harness_, "const query = " + query.dump() + R"JS(;
return query.map(([selector, property]) =>
    getComputedStyle(document.querySelector(selector)).getPropertyValue(property));
)JS");
    ASSERT_EQ(values.size(), styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i)
        EXPECT_EQ(values[i], styles[i].value) << styles[i].selector << " " << styles[i].property;
}

TEST_F(PageInWindow, StripePictureTravelsInsideTheStylesheet) {
    json stripes = eval_in_page(*harness_, R"JS(
const bar = document.createElement("div");
bar.className = "bg-[url(assets/progress.svg)] h-full w-full bg-repeat-x bg-size-[30px_10px]";
document.body.append(bar);
await new Promise((resolve) => setTimeout(resolve, 100));
const style = getComputedStyle(bar);
const result = { image: style.backgroundImage.slice(0, 30), size: style.backgroundSize, repeat: style.backgroundRepeat,
                 requested: performance.getEntriesByType("resource").map((entry) => entry.name)
                                       .filter((name) => name.includes("progress")) };
bar.remove();
return result;
)JS");
    EXPECT_EQ(stripes["image"], "url(\"data:image/svg+xml,%3csvg");
    EXPECT_EQ(stripes["size"], "30px 10px");
    EXPECT_EQ(stripes["repeat"], "repeat-x");
    EXPECT_EQ(stripes["requested"], json::array());
}

TEST_F(PageInWindow, AnyMethodGetsTheSameAnswer) {
    json answers = eval_in_page(*harness_, R"JS(
const get = await fetch("/bg.svg");
const post = await fetch("/bg.svg", { method: "POST", body: "ignored" });
return { statuses: [get.status, post.status],
         types: [get.headers.get("Content-Type"), post.headers.get("Content-Type")],
         same: (await get.text()) === (await post.text()) };
)JS");
    EXPECT_EQ(answers["statuses"], json::parse("[200, 200]"));
    EXPECT_EQ(answers["types"], json::parse(R"(["image/svg+xml", "image/svg+xml"])"));
    EXPECT_EQ(answers["same"], true);
}

// Drags the mouse across the headline and the subtitle, then double-clicks a word, and gives what is selected.
std::string select_by_mouse(Harness& harness) {
    auto window = harness.window_id();
    if (!window) return "(no window)";
    auto origin = window_geometry(*window);
    if (!origin) return "(no geometry)";
    auto at = [&](int x, int y) {
        return std::vector<std::string>{std::to_string(origin->x + x), std::to_string(origin->y + y)};
    };
    auto from = at(52, 150), to = at(300, 240), word = at(120, 190);
    eval_in_page(harness, "getSelection().removeAllRanges(); return true");
    run_command({"xdotool", "mousemove", "--sync", from[0], from[1], "mousedown", "1", "mousemove", "--sync", to[0],
                 to[1], "mouseup", "1"});
    std::string dragged = eval_in_page(harness, "return getSelection().toString()").get<std::string>();
    run_command({"xdotool", "mousemove", "--sync", word[0], word[1], "click", "--repeat", "2", "--delay", "80", "1"});
    return dragged + "|" + eval_in_page(harness, "return getSelection().toString()").get<std::string>();
}

TEST_F(PageInWindow, MouseSelectsNoText) {
    EXPECT_EQ(select_by_mouse(*harness_), "|");

    // The same gestures do select once selection is allowed, so the check above can fail.
    eval_in_page(*harness_, R"JS(
const style = document.createElement("style");
style.id = "allow-selection";
style.textContent = "* { -webkit-user-select: text !important; user-select: text !important; }";
document.head.append(style);
return true;
)JS");
    EXPECT_NE(select_by_mouse(*harness_), "|");
    eval_in_page(*harness_,
                 "document.getElementById('allow-selection').remove(); getSelection().removeAllRanges(); return true");
}

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

Image read_png(const std::filesystem::path& path) {
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    png.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return {};
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

void expect_colour_near(const Image& image, int x, int y, std::array<int, 3> expected, int tolerance) {
    auto got = image.at(x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], tolerance) << "channel " << c << " at " << x << "," << y;
}

TEST_F(PageInWindow, ScreenshotShowsTheGradientTrackAndStatus) {
    const auto png = std::filesystem::path(VEXU_SCREENSHOT_FOLDER) / "page-downloading.png";
    std::filesystem::remove(png);
    // Wait for the picture and the faces before the shot.
    eval_in_page(*harness_, "await Promise.all([...document.images].map((image) => image.decode())); return true");
    auto taken = harness_->snapshot(png);
    ASSERT_TRUE(taken) << taken.error().message;
    Image image = read_png(png);
    ASSERT_EQ(image.width, 660);
    ASSERT_EQ(image.height, 400);

    // The background's corners, against the same picture drawn by another renderer: navy at the top left,
    // violet under the magenta glow at the top right, the darkest shade at the bottom left, bright blue at the
    // bottom right.
    expect_colour_near(image, 0, 0, {11, 21, 105}, 16);
    expect_colour_near(image, 659, 0, {125, 51, 174}, 16);
    expect_colour_near(image, 0, 399, {7, 12, 64}, 16);
    expect_colour_near(image, 659, 399, {7, 59, 177}, 16);

    // The track is white along its middle: at 0 % the fill has no width.
    for (int x : {60, 198, 336}) expect_colour_near(image, x, 282, {255, 255, 255}, 0);

    // The status text is drawn in white: some pixel of its line is white, while the line's left margin is not.
    int white = 0;
    for (int y = 303; y < 323; ++y)
        for (int x = 48; x < 160; ++x) {
            auto c = image.at(x, y);
            if (c[0] >= 245 && c[1] >= 245 && c[2] >= 245) ++white;
        }
    EXPECT_GT(white, 20);
    auto margin = image.at(40, 313);
    EXPECT_LT(margin[0], 100);
}

}  // namespace
}  // namespace vexu::testing

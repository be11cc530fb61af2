#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

using nlohmann::json;

// Records every keydown and contextmenu event as the page's own listeners see them: after the blocking script's
// listeners, which the host installed before any script of the page ran.
constexpr const char* kRecorder = R"JS(
  if (!window.recorded) {
    window.recorded = { keys: [], menus: [] };
    window.reloadMarker = Math.random();
    const modifierKeys = ['Control', 'Shift', 'Alt', 'Meta', 'CapsLock', 'Super', 'Hyper', 'OS'];
    window.addEventListener('keydown', (e) => {
      if (modifierKeys.includes(e.key)) return;
      recorded.keys.push({ key: e.key, code: e.code, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey,
                           meta: e.metaKey, caps: e.getModifierState('CapsLock'), prevented: e.defaultPrevented });
    });
    window.addEventListener('contextmenu', (e) => {
      recorded.menus.push({ tag: e.target.tagName, prevented: e.defaultPrevented });
    });
  }
  return window.reloadMarker;
)JS";

json eval_ok(Harness& harness, const std::string& body) {
    auto value = harness.eval(body);
    EXPECT_TRUE(value) << value.error().message << "\nin: " << body;
    return value ? *value : json();
}

// Polls the page until `body` gives something other than null; bounded by `attempts`.
json wait_for(Harness& harness, const std::string& body, int attempts = 100) {
    for (int i = 0; i < attempts; ++i) {
        json value = eval_ok(harness, body);
        if (!value.is_null()) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    auto done = run_command(arguments);
    ASSERT_EQ(done.status.exit_code, 0) << arguments[1];
}

// The window under test, with the keyboard focus on its web view.
class BlockingWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness_.wait_for_page());
        auto id = harness_.window_id();
        ASSERT_TRUE(id) << id.error().message;
        window_ = std::to_string(*id);
        marker_ = eval_ok(harness_, kRecorder);
        ASSERT_TRUE(marker_.is_number());
        // A left click on the page gives the web view the keyboard focus; the page has nothing to click.
        click_at(600, 380, "1");
    }

    // Window tests that send no input may open windows meanwhile, and a new window takes the focus: the window
    // under test is raised and focused again before each input.
    void activate() { xdotool({"windowactivate", "--sync", window_}); }

    // Clicks `button` at (x, y) of the page.
    void click_at(int x, int y, const char* button) {
        activate();
        xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
        xdotool({"click", button});
    }

    void TearDown() override {
        if (caps_lock_on_) xdotool({"key", "Caps_Lock"});
    }

    // The keydown the page saw for `keys`, an xdotool key sequence such as "ctrl+shift+g".
    json press(const std::string& keys) {
        eval_ok(harness_, "recorded.keys.length = 0; return null");
        activate();
        xdotool({"key", keys});
        json seen = wait_for(harness_, "return recorded.keys.length ? recorded.keys : null");
        return seen.is_array() && seen.size() == 1 ? seen[0] : seen;
    }

    void turn_caps_lock_on() {
        xdotool({"key", "Caps_Lock"});
        caps_lock_on_ = true;
    }

    TestHome home_;
    Harness harness_{home_};
    std::string window_;
    json marker_;
    bool caps_lock_on_ = false;
};

struct KeyCase {
    const char* keys;  // as xdotool names them
    const char* code;  // the physical key the page is told of
    bool ctrl, shift, alt;
    bool prevented;
};

// The browser's shortcuts are cancelled; combinations that only look like them keep their default action.
constexpr KeyCase kKeys[] = {
    {"ctrl+f", "KeyF", true, false, false, true},      {"ctrl+g", "KeyG", true, false, false, true},
    {"ctrl+shift+g", "KeyG", true, true, false, true}, {"F3", "F3", false, false, false, true},
    {"F5", "F5", false, false, false, true},           {"ctrl+F5", "F5", true, false, false, true},
    {"shift+F5", "F5", false, true, false, true},      {"ctrl+r", "KeyR", true, false, false, true},
    {"ctrl+shift+r", "KeyR", true, true, false, true}, {"ctrl+u", "KeyU", true, false, false, true},
    {"ctrl+o", "KeyO", true, false, false, true},      {"ctrl+p", "KeyP", true, false, false, true},
    {"ctrl+shift+p", "KeyP", true, true, false, true}, {"ctrl+shift+i", "KeyI", true, true, false, true},
    {"ctrl+j", "KeyJ", true, false, false, true},      {"F7", "F7", false, false, false, true},
    {"shift+Tab", "Tab", false, true, false, true},    {"ctrl+shift+f", "KeyF", true, true, false, false},
    {"shift+F3", "F3", false, true, false, false},     {"ctrl+alt+f", "KeyF", true, false, true, false},
    {"ctrl+shift+F5", "F5", true, true, false, false}, {"Tab", "Tab", false, false, false, false},
};

enum class CapsLock { Off, On };
void PrintTo(CapsLock caps, std::ostream* out) { *out << (caps == CapsLock::On ? "Caps Lock on" : "Caps Lock off"); }

class BlockedKeys : public BlockingWindow, public ::testing::WithParamInterface<CapsLock> {};

TEST_P(BlockedKeys, ReachThePageWithTheirDefaultCancelledAndNothingReloads) {
    bool caps = GetParam() == CapsLock::On;
    if (caps) turn_caps_lock_on();
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.keys);
        json seen = press(c.keys);
        ASSERT_TRUE(seen.is_object()) << "expected one keydown, got " << seen.dump();
        // A letter's key text is upper case with Shift or Caps Lock, not both: the blocking must not care.
        std::string code = c.code;
        if (code.starts_with("Key")) {
            std::string letter = code.substr(3);
            if (c.shift == caps) letter[0] = ascii_lower(letter[0]);
            EXPECT_EQ(seen["key"], letter);
        }
        EXPECT_EQ(seen["code"], c.code) << seen.dump();
        EXPECT_EQ(seen["ctrl"], c.ctrl);
        EXPECT_EQ(seen["shift"], c.shift);
        EXPECT_EQ(seen["alt"], c.alt);
        EXPECT_EQ(seen["meta"], false);
        EXPECT_EQ(seen["caps"], caps);
        EXPECT_EQ(seen["prevented"], c.prevented);
    }
    // A reload would have started a new document without the marker.
    EXPECT_EQ(eval_ok(harness_, "return window.reloadMarker ?? null"), marker_);
}

INSTANTIATE_TEST_SUITE_P(CapsLock, BlockedKeys, ::testing::Values(CapsLock::Off, CapsLock::On),
                         [](const auto& info) { return info.param == CapsLock::On ? "On" : "Off"; });

TEST_F(BlockingWindow, ShiftTabKeepsTheFocusWhereTabStillMovesItForwards) {
    eval_ok(harness_, R"JS(
      for (const id of ['first', 'second']) {
        const button = document.createElement('button');
        button.id = id;
        button.textContent = id;
        document.body.append(button);
      }
      document.getElementById('first').focus();
      return null)JS");
    const std::string focused = "return document.activeElement ? document.activeElement.id : null";
    ASSERT_EQ(eval_ok(harness_, focused), "first");

    EXPECT_EQ(press("shift+Tab")["prevented"], true);
    EXPECT_EQ(eval_ok(harness_, focused), "first");
    EXPECT_EQ(press("Tab")["prevented"], false);
    EXPECT_EQ(eval_ok(harness_, focused), "second");
}

struct NewDocument {
    const char* name;
    const char* url;
};

class NewDocuments : public BlockingWindow, public ::testing::WithParamInterface<NewDocument> {};

// The blocking acts on every document the web view shows, not just on the first. The window shows documents of
// the page's own origin only, so each new one of those must get it again.
TEST_P(NewDocuments, GetTheSameBlocking) {
    const std::string url = GetParam().url;
    eval_ok(harness_, "setTimeout(() => { location.href = " + json(url).dump() + "; }); return null");
    // While the old document goes, a script run in it may fail or never settle: such tries are only retried.
    json loaded;
    for (int i = 0; i < 100 && !loaded.is_string(); ++i) {
        auto origin = harness_.eval("return location.href === " + json(url).dump() +
                                        " && document.readyState === 'complete' ? location.origin : null",
                                    std::chrono::seconds(2));
        if (origin) loaded = *origin;
        if (!loaded.is_string()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(loaded.is_string()) << "the web view did not show " << url;
    ASSERT_NE(eval_ok(harness_, kRecorder), marker_);
    EXPECT_EQ(press("ctrl+f")["prevented"], true) << "origin " << loaded;
    EXPECT_EQ(press("ctrl+shift+f")["prevented"], false) << "origin " << loaded;
}

INSTANTIATE_TEST_SUITE_P(Documents, NewDocuments,
                         ::testing::Values(NewDocument{"same_page_again", "page://localhost/index.html?again"},
                                           NewDocument{"other_page", "page://localhost/elsewhere"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The viewable windows of process `pid`, which shows `own` among them: a context menu would be a new one. Other
// window tests may open and close windows of their own meanwhile, and a window that goes while xdotool looks
// at it ends the search early; such a search, which misses `own`, is tried again.
std::vector<std::string> viewable_windows(int pid, const std::string& own) {
    std::vector<std::string> windows;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto found =
            run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""});
        windows.clear();
        std::istringstream lines(found.output);
        for (std::string id; lines >> id;) windows.push_back(id);
        std::sort(windows.begin(), windows.end());
        if (std::binary_search(windows.begin(), windows.end(), own)) break;
    }
    return windows;
}

// Finds the centres of the page's first line of text and of each picture, adding a picture when the page has
// none, so that both kinds of target are always clicked.
constexpr const char* kTargets = R"JS(
  if (!document.querySelector('img')) {
    const picture = document.createElement('img');
    picture.src = 'data:image/svg+xml,' + encodeURIComponent(
      '<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96">' +
      '<circle cx="48" cy="48" r="44" fill="#f80"/></svg>');
    picture.style.cssText = 'position:fixed;right:40px;bottom:40px;width:96px;height:96px';
    document.body.append(picture);
    await picture.decode();
  }
  const centre = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
  const targets = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT,
    (node) => node.textContent.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP);
  const text = walker.nextNode();
  if (text) {
    const range = document.createRange();
    range.selectNodeContents(text);
    targets.push({ name: 'text', tag: text.parentElement.tagName, ...centre(range.getClientRects()[0]) });
  }
  for (const [i, picture] of [...document.images].entries()) {
    const r = picture.getBoundingClientRect();
    // A picture that ignores the pointer passes the click to the element under it.
    const at = centre(r);
    if (r.width > 0 && r.height > 0)
      targets.push({ name: 'picture-' + i, tag: document.elementFromPoint(at.x, at.y).tagName, ...at });
  }
  return targets;
)JS";

TEST_F(BlockingWindow, RightClickOnTextAndPicturesOpensNoMenu) {
    json targets = eval_ok(harness_, kTargets);
    ASSERT_TRUE(targets.is_array());
    auto has = [&](const char* name) {
        return std::any_of(targets.begin(), targets.end(),
                           [&](const json& t) { return std::string(t["name"]).starts_with(name); });
    };
    ASSERT_TRUE(has("text") && has("picture-")) << targets.dump();

    for (const json& target : targets) {
        std::string name = target["name"];
        SCOPED_TRACE(name);
        eval_ok(harness_, "recorded.menus.length = 0; return null");
        auto before = viewable_windows(harness_.process().pid(), window_);
        click_at(target["x"].get<int>(), target["y"].get<int>(), "3");
        json menus = wait_for(harness_, "return recorded.menus.length ? recorded.menus : null");
        ASSERT_TRUE(menus.is_array()) << "the page saw no contextmenu event";
        EXPECT_EQ(menus, json::parse(R"([{"tag": )" + json(target["tag"]).dump() + R"(, "prevented": true}])"));

        // Two frames later the click's outcome is on the screen. The screenshot is kept beside the test for a
        // person to look at.
        eval_ok(harness_,
                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                "return null");
        auto screenshot = std::filesystem::current_path() / ("right-click-" + name + ".png");
        run_command({"import", "-window", "root", screenshot.string()});
        EXPECT_EQ(viewable_windows(harness_.process().pid(), window_), before);
    }
}

}  // namespace
}  // namespace vexu::testing

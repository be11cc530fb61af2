#include <gtest/gtest.h>

#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

// The script's part ends where it hands the address to the bridge, so the page's sending function is replaced
// by one that records the links it is given (the page's own commands, still held at their download, go on). A listener
// on the document, which hears the click after the body, notes whether the script cancelled it and then cancels it
// anyway, so that no click navigates the page.
constexpr const char* kClickLinks = R"js(
const sent = [];
const invoke = window.__HOST_INTERNALS__.invoke;
Object.defineProperty(window.__HOST_INTERNALS__, 'invoke', {
  value: (command, args, options) => {
    if (command !== 'plugin:shell|open') return invoke(command, args, options);
    sent.push([command, args.path]);
    return Promise.resolve(null);
  },
  configurable: true, writable: true,
});
let cancelled = null;
document.addEventListener('click', (event) => { cancelled = event.defaultPrevented; event.preventDefault(); });
function click(attributes, onChild) {
  const link = document.createElement('a');
  for (const [name, value] of Object.entries(attributes)) link.setAttribute(name, value);
  const child = document.createElement('span');
  link.appendChild(child);
  document.body.appendChild(link);
  (onChild ? child : link).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  link.remove();
  return cancelled;
}
const cancelledClicks = [
  click({ href: 'https://vexu.example/help', target: '_blank' }, false),
  click({ href: 'mailto:help@vexu.example', target: '_blank' }, true),
  click({ href: 'tel:0123', target: '_blank' }, false),
  click({ href: 'https://vexu.example/same', target: '_self' }, false),
  click({ href: 'https://vexu.example/none' }, false),
  click({ href: 'ftp://vexu.example/', target: '_blank' }, false),
  click({ target: '_blank' }, false),
];
return { cancelledClicks, sent };
)js";

TEST(LinkClickWindow, SendsOnlyNewWindowLinksToWebMailAndPhoneAddresses) {
    TestHome home;
    Harness harness(home);
    ASSERT_TRUE(harness.wait_for_page());
    auto result = harness.eval(kClickLinks);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ((*result)["cancelledClicks"], nlohmann::json({true, true, true, false, false, false, false}));
    using nlohmann::json;
    EXPECT_EQ((*result)["sent"], json::array({json::array({"plugin:shell|open", "https://vexu.example/help"}),
                                              json::array({"plugin:shell|open", "mailto:help@vexu.example"}),
                                              json::array({"plugin:shell|open", "tel:0123"})}));
}

}  // namespace
}  // namespace vexu::testing

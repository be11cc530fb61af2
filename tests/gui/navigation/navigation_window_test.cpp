// What a document may start that would take the window elsewhere: each case points at a loopback server that
// counts what it is asked for, and the page must stay where it is, with its state, and the server hear nothing.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "tests/gui/navigation/counting_server.h"
#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

using nlohmann::json;

struct LeaveCase {
    const char* name;
    // Script that tries to leave; FOREIGN, where it is used, stands for an address on the loopback server.
    const char* attempt;
    // The path of FOREIGN, and the path of the server's that must never be asked for (none when null).
    const char* path = "/elsewhere";
    const char* never_asked_for = "/elsewhere";
};

void PrintTo(const LeaveCase& leave, std::ostream* out) { *out << leave.name; }

std::string case_name(const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; }

// The page's state that a replaced document would lose: a value of the test's own and the page's status line.
constexpr const char* kState = R"JS(
  return { href: location.href, marker: window.navigationMarker ?? null,
           status: document.querySelector('main p.text-sm')?.textContent ?? null,
           bridge: typeof window.__HOST_INTERNALS__?.invoke })JS";

class LeavingThePage : public ::testing::TestWithParam<LeaveCase> {
protected:
    explicit LeavingThePage(HarnessOptions options = {}) : harness_(home_, std::move(options)) {}

    json state() {
        auto value = harness_.eval(kState);
        return value ? *value : json(value.error().message);
    }

    void try_to_leave() {
        CountingServer server;
        ASSERT_GT(server.port(), 0);
        ASSERT_TRUE(harness_.wait_for_page());
        ASSERT_TRUE(harness_.eval("window.navigationMarker = 'kept'; return true"));
        json before = state();
        ASSERT_EQ(before["marker"], "kept");

        std::string attempt = GetParam().attempt;
        if (auto at = attempt.find("FOREIGN"); at != std::string::npos)
            attempt.replace(at, 7, server.address(GetParam().path));
        auto tried = harness_.eval(attempt);
        ASSERT_TRUE(tried) << tried.error().message;

        // A navigation that was let through reaches the server and replaces the document within moments; both
        // are looked for a while, and neither may happen.
        const char* never = GetParam().never_asked_for;
        auto asked = [&] { return never != nullptr ? server.requests(never) : 0; };
        json after = before;
        for (int i = 0; i < 50 && asked() == 0 && after == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            after = state();
        }
        EXPECT_EQ(asked(), 0);
        EXPECT_EQ(after, before);
    }

    TestHome home_;
    Harness harness_;
};

TEST_P(LeavingThePage, IsRefusedAndThePageKeepsItsState) { try_to_leave(); }

constexpr const char* kFrame = R"JS(
  const frame = document.createElement('iframe');
  frame.src = 'FOREIGN';
  document.body.appendChild(frame);
  return true)JS";

INSTANTIATE_TEST_SUITE_P(
    NavigationWindow, LeavingThePage,
    ::testing::Values(
        LeaveCase{"script_sets_location", "location.href = 'FOREIGN'; return true"},
        LeaveCase{"script_replaces_location", "location.replace('FOREIGN'); return true"},
        // An empty document, and the page's scheme on another host, are other origins too.
        LeaveCase{"script_goes_to_an_empty_document", "location.href = 'about:blank'; return true"},
        LeaveCase{"script_goes_to_another_host", "location.href = 'page://elsewhere/index.html'; return true"},
        // Spellings of the page's own host that the engine keeps as other hosts of its scheme.
        LeaveCase{"script_goes_to_a_percent_encoded_host",
                  "location.href = 'page://local%68ost/index.html'; return true"},
        LeaveCase{"script_goes_to_an_upper_case_host", "location.href = 'page://LOCALHOST/index.html'; return true"},
        LeaveCase{"script_goes_to_a_host_with_a_trailing_dot",
                  "location.href = 'page://localhost./index.html'; return true"},
        LeaveCase{"script_goes_to_the_host_with_a_port",
                  "location.href = 'page://localhost:1/index.html'; return true"},
        // Without a target the shell's link handling leaves the click to the web view.
        LeaveCase{"link_clicked", R"JS(
          const link = document.createElement('a');
          link.href = 'FOREIGN';
          link.textContent = 'elsewhere';
          document.body.appendChild(link);
          link.click();
          return true)JS"},
        LeaveCase{"form_submitted", R"JS(
          const form = document.createElement('form');
          form.action = 'FOREIGN';
          form.method = 'get';
          document.body.appendChild(form);
          form.submit();
          return true)JS"},
        LeaveCase{"frame_from_another_origin", kFrame}),
    case_name);

// The bridge's test twin lets frames show documents of 127.0.0.1, to stand for a foreign document that got in.
// Even there the top document stays on the page's origin, and a frame's redirect to anywhere else is refused.
class LeavingThePageWhereFramesMayGo : public LeavingThePage {
protected:
    LeavingThePageWhereFramesMayGo() : LeavingThePage(bridge_twin()) {}

    static HarnessOptions bridge_twin() {
        HarnessOptions options;
        options.program = VEXU_BRIDGE_TWIN;
        return options;
    }
};

TEST_P(LeavingThePageWhereFramesMayGo, IsRefusedAndThePageKeepsItsState) { try_to_leave(); }

INSTANTIATE_TEST_SUITE_P(
    NavigationWindow, LeavingThePageWhereFramesMayGo,
    ::testing::Values(
        // The server is asked, since a frame may go there, but what it answers never becomes the top document.
        LeaveCase{"top_document_sent_to_a_frame_place", "location.href = 'FOREIGN'; return true", "/elsewhere",
                  nullptr},
        LeaveCase{"frame_redirected_to_another_origin", kFrame, "/redirect", "/target"}),
    case_name);

}  // namespace
}  // namespace vexu::testing

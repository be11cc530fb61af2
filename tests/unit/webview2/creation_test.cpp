/*
 * Creates web views on a test runtime that records every call and can be told to fail, to finish
 * its asynchronous calls inline or later, or to offer only older interfaces. Creation runs as a
 * chain: environment, controller, core object, settings, scripts, filters and handlers, and the
 * navigation last. The tests check the error text of each broken step, the order and arguments of
 * the calls, and what is left out on older runtimes. The ones for creation steps run with both
 * kinds of completion, since the outcome must not depend on when a callback arrives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {
namespace {

// Gives the closing part of an error text with eight upper-case digits, for example (os error
// 0x80004005) for E_FAIL.
std::string os_error(HRESULT result) {
    char text[32];
    std::snprintf(text, sizeof text, "(os error 0x%08lX)", static_cast<unsigned long>(result));
    return text;
}

// Where in the creation chain a step fails.
enum class Way {
    AtOnce,        // the call answers the failure
    InCompletion,  // the call starts, and its completion reports the failure
    NoObject,      // the call or its completion succeeds but gives nothing
};

struct FailureCase {
    const char* call;
    Way way;
    HRESULT result;
    // The text starts with this; unless `whole`, it then ends with the HRESULT's " (os error 0x…)".
    std::string text;
    // Set for texts that are compared from end to end: the missing runtime, whose code is already
    // part of the text, and the cases with no object, where the call succeeded and there is no
    // failing code to append.
    bool whole = false;
};

// These strings must stay above kFailures: it copies them during initialisation, which runs in
// order of definition within a source file.
const std::string kSetup = "failed to create the web view: ";
const std::string kNoRuntime =
    "the Microsoft Edge WebView2 Runtime is not installed; install it and start the program again "
    "(os error 0x80070002)";
// Win32 code 2 becomes 0x80070002, the code that kNoRuntime spells out.
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Covers the steps after the controller exists, which share one text built from the call's name: a
// failing put_Bounds starts with "failed to create the web view:
// ICoreWebView2Controller::put_Bounds: ".
FailureCase later_call(const char* call, HRESULT result = E_FAIL) {
    return {call, Way::AtOnce, result, kSetup + call + ": "};
}

// The rows follow the chain. The environment, the controller and the script installation finish
// asynchronously, so they can also fail in their completion. File-not-found from the environment
// call has its own text in either way, because it means that no runtime is installed. A step added
// to the creation needs a row here, or its failure goes untested.
const FailureCase kFailures[] = {
    {"CreateCoreWebView2EnvironmentWithOptions", Way::AtOnce, kFileNotFound, kNoRuntime, true},
    {"CreateCoreWebView2EnvironmentWithOptions", Way::InCompletion, kFileNotFound, kNoRuntime, true},
    {"CreateCoreWebView2EnvironmentWithOptions", Way::AtOnce, E_ACCESSDENIED,
     "failed to create the web view's environment: "},
    {"CreateCoreWebView2EnvironmentWithOptions", Way::InCompletion, HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
     "failed to create the web view's environment: "},
    {"CreateCoreWebView2EnvironmentWithOptions", Way::NoObject, S_OK,
     "failed to create the web view's environment: no environment was given", true},
    {"ICoreWebView2Environment::CreateCoreWebView2Controller", Way::AtOnce, E_ABORT,
     "failed to create the web view's controller: "},
    {"ICoreWebView2Environment::CreateCoreWebView2Controller", Way::InCompletion, E_FAIL,
     "failed to create the web view's controller: "},
    {"ICoreWebView2Environment::CreateCoreWebView2Controller", Way::NoObject, S_OK,
     "failed to create the web view's controller: no controller was given", true},
    later_call("ICoreWebView2Controller::get_CoreWebView2"),
    later_call("ICoreWebView2::get_Settings", E_UNEXPECTED),
    later_call("ICoreWebView2Settings::put_IsStatusBarEnabled"),
    later_call("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled", E_ACCESSDENIED),
    later_call("ICoreWebView2Settings::put_IsZoomControlEnabled"),
    later_call("ICoreWebView2Settings::put_AreDevToolsEnabled", E_INVALIDARG),
    later_call("ICoreWebView2Settings::put_IsScriptEnabled"),
    later_call("ICoreWebView2Settings::put_IsWebMessageEnabled"),
    later_call("ICoreWebView2Settings::put_AreHostObjectsAllowed"),
    later_call("ICoreWebView2Settings5::put_IsPinchZoomEnabled"),
    later_call("ICoreWebView2Controller4::put_AllowExternalDrop"),
    later_call("ICoreWebView2Controller::put_Bounds"),
    later_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", E_OUTOFMEMORY),
    {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated", Way::InCompletion, E_FAIL,
     kSetup + "ICoreWebView2::AddScriptToExecuteOnDocumentCreated: "},
    later_call("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds"),
    later_call("ICoreWebView2::add_WebResourceRequested"),
    later_call("ICoreWebView2::add_WebMessageReceived"),
    later_call("ICoreWebView2::add_NavigationStarting"),
    later_call("ICoreWebView2::add_FrameNavigationStarting"),
    later_call("ICoreWebView2::add_NewWindowRequested"),
    later_call("ICoreWebView2::add_ProcessFailed"),
    later_call("ICoreWebView2_4::add_FrameCreated"),
};

// Pairs each failure with each kind of completion, so an error raised inside a nested callback and
// one raised after the call has returned must give the same text.
class Webview2CreationFails : public BackEnd,
                              public ::testing::WithParamInterface<std::tuple<FailureCase, Completion>> {};

TEST_P(Webview2CreationFails, WithTheTextOfTheStepAndLoadsNothing) {
    const auto& [failure, completion] = GetParam();
    runtime_.completion = completion;
    // The failure is planted before create() runs. With NoObject the HRESULT stays S_OK, so the
    // code under test has to check the pointer as well as the result.
    switch (failure.way) {
        case Way::AtOnce: runtime_.fail(failure.call, failure.result); break;
        case Way::InCompletion: runtime_.fail_completion(failure.call, failure.result); break;
        case Way::NoObject: runtime_.give_nothing(failure.call); break;
    }

    auto made = create();
    ASSERT_FALSE(made) << failure.call << " failed, and still the web view was made:\n" << runtime_.describe_calls();
    const std::string& text = made.error().message;
    if (failure.whole) {
        EXPECT_EQ(text, failure.text);
    } else {
        EXPECT_TRUE(text.starts_with(failure.text)) << text;
        // The leading space belongs to the check: the code must be set off from the system's
        // message before it.
        EXPECT_TRUE(text.ends_with(" " + os_error(failure.result))) << text;
        // Between them, the system's words for the code.
        EXPECT_GT(text.size(), failure.text.size() + os_error(failure.result).size() + 1) << text;
    }
    // Whatever step breaks, the start page must not load, since its scripts, filters or handlers
    // might be incomplete.
    EXPECT_EQ(runtime_.count("ICoreWebView2::Navigate"), 0u) << runtime_.describe_calls();
}

// Combine forms the full product of the two lists, so a new row in kFailures is run twice.
INSTANTIATE_TEST_SUITE_P(EachStep, Webview2CreationFails,
                         ::testing::Combine(::testing::ValuesIn(kFailures),
                                            ::testing::Values(Completion::Inline, Completion::Later)));

// The parameter is the kind of completion, which SetUp hands to the runtime before a test creates
// anything.
class Webview2Creation : public BackEnd, public ::testing::WithParamInterface<Completion> {
protected:
    void SetUp() override { runtime_.completion = GetParam(); }

    // The position of the first call named `name` at or after `from`, or the number of calls.
    std::size_t position(const std::vector<Call>& calls, std::string_view name, std::size_t from = 0) {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].name == name) return i;
        // The size serves as "not found", so callers compare with calls.size() before they use the
        // index.
        return calls.size();
    }
};

TEST_P(Webview2Creation, TakesItsStepsInOrderAndNavigatesLast) {
    ASSERT_TRUE(create_or_fail());
    auto calls = runtime_.calls();
    // A selection of landmarks, not the full list: other calls may lie between them. The
    // completion entries prove that the controller is requested only after the environment has
    // arrived, and the core object only after the controller has.
    const std::string steps[] = {
        "CreateCoreWebView2EnvironmentWithOptions",
        std::string(kCompletionPrefix) + "CreateCoreWebView2EnvironmentWithOptions",
        "ICoreWebView2Environment::CreateCoreWebView2Controller",
        std::string(kCompletionPrefix) + "ICoreWebView2Environment::CreateCoreWebView2Controller",
        "ICoreWebView2Controller::get_CoreWebView2",
        "ICoreWebView2::get_Settings",
        "ICoreWebView2Settings::put_IsStatusBarEnabled",
        "ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
        "ICoreWebView2::Navigate",
    };
    std::size_t at = 0;
    for (const auto& step : steps) {
        // The search resumes where the last step was found, so a step that happened earlier counts
        // as missing here. Starting at the same index is harmless because neighbouring steps have
        // different names.
        std::size_t found = position(calls, step, at);
        ASSERT_LT(found, calls.size()) << step << " is missing or out of order:\n" << runtime_.describe_calls();
        at = found;
    }
    // Comparing the whole list also shows that there was just one navigation.
    EXPECT_EQ(runtime_.arguments_of("ICoreWebView2::Navigate"), std::vector<std::string>{kStartUrl});

    // Everything the first document needs is in place before it loads: every script has completed, every filter
    // and handler is on.
    const std::size_t navigate = position(calls, "ICoreWebView2::Navigate");
    // Registrations are recognised by parts of their names, so handlers added to the creation
    // later are covered without a change here.
    for (std::size_t i = navigate + 1; i < calls.size(); ++i) {
        EXPECT_FALSE(calls[i].name.find("AddScriptToExecuteOnDocumentCreated") != std::string::npos ||
                     calls[i].name.find("Filter") != std::string::npos ||
                     calls[i].name.find("::add_") != std::string::npos)
            << calls[i].name << " came after the navigation:\n"
            << runtime_.describe_calls();
    }
    // Counts completions before the navigation and compares them with all the script calls. If two
    // scripts were installed but one completion came after Navigate, this would be 1 against 2.
    const auto completed =
        std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(navigate), [](const Call& call) {
            return call.name == std::string(kCompletionPrefix) + "ICoreWebView2::AddScriptToExecuteOnDocumentCreated";
        });
    EXPECT_EQ(static_cast<std::size_t>(completed),
              runtime_.count("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"));
}

// The folder is read from the options before they are moved into create(), because the moved-from
// path can no longer be relied on. After the creation it must exist as a directory.
TEST_P(Webview2Creation, GivesTheEnvironmentItsFolderAndStartArguments) {
    auto given = options();
    const auto folder = given.data_folder;
    ASSERT_TRUE(create(std::move(given)));
    const auto& request = runtime_.environment_request();
    EXPECT_EQ(request.user_data_folder, vexu::platform::testing::utf8(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Compared as one exact text: both switches, the feature names and their order are part of
    // what is expected.
    EXPECT_EQ(request.additional_browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--enable-features=RemoveRedirectionBitmap");
    EXPECT_EQ(request.language, "");
    EXPECT_FALSE(request.target_compatible_browser_version.empty());
    EXPECT_FALSE(request.allow_single_sign_on);
}

// The order is checked along with the values because the runtime's record is compared as a list.
TEST_P(Webview2Creation, AppliesTheSettingsInTheirOrder) {
    ASSERT_TRUE(create_or_fail());
    // The prefix also matches the later settings versions, such as ICoreWebView2Settings5, and the
    // "::put_" test drops getters and other calls.
    std::vector<Call> puts;
    for (auto& call : runtime_.calls_starting("ICoreWebView2Settings"))
        if (call.name.find("::put_") != std::string::npos) puts.push_back(call);
    const std::vector<Call> expected = {
        {"ICoreWebView2Settings::put_IsStatusBarEnabled", "FALSE"},
        {"ICoreWebView2Settings::put_AreDefaultContextMenusEnabled", "FALSE"},
        {"ICoreWebView2Settings::put_IsZoomControlEnabled", "FALSE"},
        {"ICoreWebView2Settings::put_AreDevToolsEnabled", "FALSE"},
        {"ICoreWebView2Settings::put_IsScriptEnabled", "TRUE"},
        {"ICoreWebView2Settings::put_IsWebMessageEnabled", "TRUE"},
        {"ICoreWebView2Settings::put_AreHostObjectsAllowed", "FALSE"},
        {"ICoreWebView2Settings5::put_IsPinchZoomEnabled", "FALSE"},
    };
    EXPECT_EQ(puts, expected) << runtime_.describe_calls();
    EXPECT_EQ(runtime_.arguments_of("ICoreWebView2Controller4::put_AllowExternalDrop"),
              std::vector<std::string>{"FALSE"});
    // The web view fills the window's client area.
    RECT client{};
    // The bounds must equal the client rectangle, which starts at 0,0 and leaves out the window's
    // frame and title bar.
    GetClientRect(reinterpret_cast<HWND>(window().native_id()), &client);
    ASSERT_TRUE(runtime_.controller());
    const RECT bounds = runtime_.controller()->bounds();
    EXPECT_TRUE(EqualRect(&client, &bounds));
    EXPECT_EQ(runtime_.controller()->parent(), reinterpret_cast<HWND>(window().native_id()));
}

// The guard lets a script act only in documents of the listed origins. Scripts added for document
// creation also run in child frames, so a foreign frame would otherwise get them too. The page's
// origin and the extra frame place must both appear in each guard.
TEST_P(Webview2Creation, InstallsItsOwnScriptThenTheHostsInOrderEachBehindTheOriginGuard) {
    auto given = options();
    given.frame_places = {"http://frame.test"};
    // Copied before the options are moved away, because the loop below looks for these texts in
    // what was installed.
    const auto scripts = given.document_start_scripts;
    ASSERT_TRUE(create(std::move(given)));
    auto installed = runtime_.arguments_of("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
    // One more than the host gave: entry 0 is the layer's own, so host script i - 1 is found in
    // entry i.
    ASSERT_EQ(installed.size(), scripts.size() + 1);
    // The layer's own first: it gives the page window.ipc over the message port.
    EXPECT_NE(installed[0].find("ipc"), std::string::npos) << installed[0];
    EXPECT_NE(installed[0].find("chrome.webview"), std::string::npos) << installed[0];
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const auto& text = installed[i];
        const auto guard = text.find("location.origin === 'http://page.localhost'");
        ASSERT_NE(guard, std::string::npos) << text;
        EXPECT_LT(text.find("if"), guard) << text;
        EXPECT_NE(text.find("'http://frame.test'"), std::string::npos) << text;
        if (i > 0) {
            // The host's script must appear unchanged, as one piece, and after the origin
            // comparison.
            const auto body = text.find(scripts[i - 1]);
            ASSERT_NE(body, std::string::npos) << text;
            EXPECT_GT(body, guard) << text;
            // The text sits inside the guard's block, which closes after it.
            EXPECT_NE(text.find('{', guard), std::string::npos);
            // The last brace must lie beyond the script's final character, so that a brace inside
            // the script does not count. A script of 20 characters at offset 100 ends at 119, and
            // the brace has to be at 120 or later.
            EXPECT_GT(text.rfind('}'), body + scripts[i - 1].size() - 1) << text;
        }
    }
}

// Expects exactly one handler per event: none would leave the event unhandled, and two would
// handle it twice.
TEST_P(Webview2Creation, ListensToEveryEventItNeeds) {
    ASSERT_TRUE(create_or_fail());
    auto* core = runtime_.core();
    ASSERT_TRUE(core);
    EXPECT_EQ(core->web_resource_requested_handlers(), 1u);
    EXPECT_EQ(core->web_message_received_handlers(), 1u);
    EXPECT_EQ(core->navigation_starting_handlers(), 1u);
    EXPECT_EQ(core->frame_navigation_starting_handlers(), 1u);
    EXPECT_EQ(core->new_window_requested_handlers(), 1u);
    EXPECT_EQ(core->process_failed_handlers(), 1u);
    EXPECT_EQ(core->frame_created_handlers(), 1u);
}

// Every test of this fixture runs once with completions inside the starting call and once with
// completions delivered afterwards.
INSTANTIATE_TEST_SUITE_P(BothWays, Webview2Creation, ::testing::Values(Completion::Inline, Completion::Later));

// What the runtime offers, and the filter call and optional steps that follow from it.
struct RuntimeVersions {
    // The first three name the newest interface of each family on offer; the remaining members say
    // what creation must do with them.
    const char* newest_core;
    const char* newest_settings;
    const char* newest_controller;
    const char* filter_call;
    std::string filter_suffix;
    bool pinch_zoom;
    bool external_drop;
    bool frame_created;
};

// Built from the header's constants, so the expected text follows their values. It has to be
// defined before kVersions, which copies it.
const std::string kContextAll = " context " + std::to_string(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
// The first row offers everything. The second stops one core version short of the call with source
// kinds, so the older filter call is used, yet frames are still reported because that needs only
// ICoreWebView2_4. The third has the base core alone and loses the frame event too.
const RuntimeVersions kVersions[] = {
    {"ICoreWebView2_22", "ICoreWebView2Settings5", "ICoreWebView2Controller4",
     "ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds",
     kContextAll + " sources " + std::to_string(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL), true, true, true},
    {"ICoreWebView2_21", "ICoreWebView2Settings4", "ICoreWebView2Controller3",
     "ICoreWebView2::AddWebResourceRequestedFilter", kContextAll, false, false, true},
    {"ICoreWebView2", "ICoreWebView2Settings4", "ICoreWebView2Controller",
     "ICoreWebView2::AddWebResourceRequestedFilter", kContextAll, false, false, false},
};

// Unlike a failing call, a missing newer interface is no error here: creation succeeds and skips
// the step or takes the older call.
class Webview2OlderRuntime : public BackEnd, public ::testing::WithParamInterface<RuntimeVersions> {};

TEST_P(Webview2OlderRuntime, TakesTheCallsItOffersAndLeavesTheRest) {
    const auto& versions = GetParam();
    // Limits must be in place before the creation, which is when the interfaces are asked for.
    runtime_.offer_up_to("ICoreWebView2", versions.newest_core);
    runtime_.offer_up_to("ICoreWebView2Settings", versions.newest_settings);
    runtime_.offer_up_to("ICoreWebView2Controller", versions.newest_controller);
    ASSERT_TRUE(create_or_fail());

    // Two hosts with three patterns each give six filters. The percent sign marks the host's
    // place, so "*://%:*" becomes "*://page.localhost:*", followed by the suffix for the filter
    // call in use.
    std::vector<std::string> expected;
    for (const char* host : {"page.localhost", "ipc.localhost"})
        for (std::string pattern : {"http://%/*", "*://%:*", "https://%/*"})
            expected.push_back(pattern.replace(pattern.find('%'), 1, host) + versions.filter_suffix);
    auto filters = runtime_.arguments_of(versions.filter_call);
    // Both lists are sorted because the order in which filters are added is not part of what is
    // checked.
    std::sort(filters.begin(), filters.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filters, expected) << runtime_.describe_calls();
    // The sum over both filter calls shows that the other variant was not used in addition: six
    // through the expected one leave zero for the other.
    EXPECT_EQ(runtime_.count("ICoreWebView2::AddWebResourceRequestedFilter") +
                  runtime_.count("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds"),
              6u);
    EXPECT_EQ(runtime_.count("ICoreWebView2Settings5::put_IsPinchZoomEnabled"), versions.pinch_zoom ? 1u : 0u);
    EXPECT_EQ(runtime_.count("ICoreWebView2Controller4::put_AllowExternalDrop"), versions.external_drop ? 1u : 0u);
    EXPECT_EQ(runtime_.core()->frame_created_handlers(), versions.frame_created ? 1u : 0u);
    // Leaving out optional steps must not stop the chain before the start page loads.
    EXPECT_EQ(runtime_.count("ICoreWebView2::Navigate"), 1u);
}

// The rows run with the completion kind the fixture sets by default, since only the offered
// interfaces vary here.
INSTANTIATE_TEST_SUITE_P(Versions, Webview2OlderRuntime, ::testing::ValuesIn(kVersions));

}  // namespace
}  // namespace vexu::testing::webview2

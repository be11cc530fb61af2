/*
 * Checks set_autofill on a web view that already exists, by reading the calls the test runtime
 * recorded. The method fetches the core object, then its settings, then the fourth settings
 * version, and puts the two switches. A failure to reach the settings is returned as an error,
 * while a failure of the switches themselves is ignored.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {
namespace {

using Webview2Autofill = BackEnd;

TEST_F(Webview2Autofill, TurnsGeneralAutofillOnAndPasswordSavingOff) {
    auto view = create_or_fail();
    ASSERT_TRUE(view);
    // Creating the web view records calls too, among them the same getters, so everything up to
    // this count is cut off before the comparison.
    auto before = runtime_.calls().size();
    auto set = view->set_autofill(true, false);
    ASSERT_TRUE(set) << set.error().message;
    std::vector<Call> calls = runtime_.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<Call> expected = {
        {"ICoreWebView2Controller::get_CoreWebView2", ""},
        {"ICoreWebView2::get_Settings", ""},
        {"ICoreWebView2Settings4::put_IsGeneralAutofillEnabled", "TRUE"},
        {"ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled", "FALSE"},
    };
    EXPECT_EQ(calls, expected) << runtime_.describe_calls();
}

// A switch that cannot be set does not make set_autofill fail.
TEST_F(Webview2Autofill, IgnoresTheSettingsOwnFailures) {
    auto view = create_or_fail();
    ASSERT_TRUE(view);
    runtime_.fail("ICoreWebView2Settings4::put_IsGeneralAutofillEnabled", E_FAIL);
    runtime_.fail("ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled", E_ACCESSDENIED);
    EXPECT_TRUE(view->set_autofill(true, false));
    // The second is still tried when the first fails.
    EXPECT_EQ(runtime_.count("ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled"), 1u);
}

// "what" is either a call to fail or, for the cast, the name of an interface to withhold.
struct AutofillFailure {
    const char* what;
    HRESULT result;
    std::string text;
};

class Webview2AutofillFails : public BackEnd, public ::testing::WithParamInterface<AutofillFailure> {};

TEST_P(Webview2AutofillFails, SaysWhichStepFailed) {
    const auto& failure = GetParam();
    auto view = create_or_fail();
    ASSERT_TRUE(view);
    // The runtime goes wrong after the web view was made; a settings object without the fourth version is an
    // older runtime's.
    if (std::string(failure.what) == "ICoreWebView2Settings4")
        runtime_.offer_up_to("ICoreWebView2Settings", "ICoreWebView2Settings3");
    else
        runtime_.fail(failure.what, failure.result);
    auto set = view->set_autofill(true, false);
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().message.starts_with(failure.text)) << set.error().message;
    char code[32];
    // The cast to unsigned long fits %lX, and the padding gives eight digits: E_FAIL reads (os
    // error 0x80004005).
    std::snprintf(code, sizeof code, "(os error 0x%08lX)", static_cast<unsigned long>(failure.result));
    EXPECT_TRUE(set.error().message.ends_with(code)) << set.error().message;
    // Each of the failing steps comes before the first switch, so neither an early return nor an
    // error may leave a put behind.
    EXPECT_EQ(runtime_.count("ICoreWebView2Settings4::put_IsGeneralAutofillEnabled"), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachStep, Webview2AutofillFails,
                         ::testing::Values(AutofillFailure{"ICoreWebView2Controller::get_CoreWebView2", E_FAIL,
                                                           "failed to get ICoreWebView2: "},
                                           AutofillFailure{"ICoreWebView2::get_Settings", E_UNEXPECTED,
                                                           "failed to get ICoreWebView2Settings: "},
                                           AutofillFailure{"ICoreWebView2Settings4", E_NOINTERFACE,
                                                           "failed to cast to ICoreWebView2Settings4: "}));

}  // namespace
}  // namespace vexu::testing::webview2

#pragma once

#include <wrl/client.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/webview2/later_tasks.h"
#include "webview/webview2/environment_factory.h"

namespace vexu::testing::webview2 {

using Microsoft::WRL::ComPtr;

class FakeEnvironment;
class FakeController;
class FakeCoreWebView2;
class FakeSettings;
class FakeWebResourceResponse;

// One call the code under test made on a fake, with its argument as text ("TRUE", a number, a string).
struct Call {
    std::string name;  // "ICoreWebView2Settings::put_IsStatusBarEnabled"
    std::string argument;

    bool operator==(const Call&) const = default;
};

// The name under which a completion is recorded when it is handed over: this prefix and the call's name.
inline constexpr const char* kCompletionPrefix = "(completion) ";

// How the fakes hand over the result of an asynchronous call.
enum class Completion {
    Inline,  // from inside the call, as a runtime may
    Later,   // from a message of the calling thread's loop, as the runtime usually does
};

// What the back end handed the environment factory.
struct EnvironmentRequest {
    std::string user_data_folder;
    std::string additional_browser_arguments;
    std::string language;
    std::string target_compatible_browser_version;
    bool allow_single_sign_on = true;
};

// A WebView2 runtime of our own: it makes the fake environment, controller, web view and settings, decides how
// each call answers and records every call in order. Made and used on one thread, the one whose loop the code
// under test runs; it must outlive every fake it made.
class Runtime {
public:
    Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // What to hand the back end in place of Microsoft's loader.
    vexu::webview::webview2::EnvironmentFactory factory();

    // Makes the named call answer `result` without doing anything. Names are "Interface::Method" as the SDK
    // declares them, and "CreateCoreWebView2EnvironmentWithOptions" for the factory.
    void fail(std::string call, HRESULT result);
    // Makes the named asynchronous call start and its completion report `result` with no object.
    void fail_completion(std::string call, HRESULT result);
    // Makes the named asynchronous call complete with S_OK and no object, or a getter answer S_OK and null.
    void give_nothing(std::string call);
    // Keeps the named call's completions until release_held().
    void hold(std::string call);
    // Hands over every completion held so far, in order, as the completion mode says.
    void release_held();

    // Offers QueryInterface only up to `newest` of its family, e.g. "ICoreWebView2_21" or "ICoreWebView2Settings4"
    // (the family is named by its oldest interface). Every fake of the family then answers E_NOINTERFACE for what is
    // newer.
    void offer_up_to(std::string family, std::string newest);
    // The number of versions of the family whose oldest interface is `family` that a fake offers.
    std::size_t offered(std::string_view family, const char* const* names, std::size_t count) const;

    Completion completion = Completion::Later;

    // Every call so far, in order, and each completion as it was handed over (kCompletionPrefix); the calls the
    // fakes do not implement have the argument "not implemented".
    std::vector<Call> calls() const;
    // The calls whose names start with `prefix`, in order.
    std::vector<Call> calls_starting(std::string_view prefix) const;
    // The arguments of each call named `name`, in order.
    std::vector<std::string> arguments_of(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    // Every call as one line each, for a failing test's message.
    std::string describe_calls() const;

    const EnvironmentRequest& environment_request() const { return environment_request_; }
    // The fakes this runtime made last; null until made.
    FakeEnvironment* environment() const { return environment_.Get(); }
    FakeController* controller() const;
    FakeCoreWebView2* core() const;
    FakeSettings* settings() const;
    // The fake response behind `response` when this runtime's environment made it, else null.
    FakeWebResourceResponse* response_made(ICoreWebView2WebResourceResponse* response) const;

    // For the fakes: records a call and gives what it is to answer.
    HRESULT enter(std::string call, std::string argument = {});
    struct Outcome {
        HRESULT result = S_OK;
        bool give_object = true;
    };
    // For the fakes: what the named call's completion reports.
    Outcome outcome_of(const std::string& call) const;
    // For the fakes: whether the named getter is to answer null.
    bool gives_nothing(const std::string& call) const;
    // For the fakes: runs a completion as the completion mode says, or keeps it when the call is held.
    void complete(const std::string& call, std::function<void()> invoke);
    void record(std::string call, std::string argument);
    EventRegistrationToken next_token();

private:
    void hand_over(std::function<void()> invoke);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, HRESULT, std::less<>> failures_;
    std::map<std::string, HRESULT, std::less<>> completion_failures_;
    std::set<std::string, std::less<>> nothing_;
    std::set<std::string, std::less<>> holding_;
    std::map<std::string, std::string, std::less<>> newest_offered_;
    std::deque<std::function<void()>> held_;
    std::int64_t next_token_ = 1;
    EnvironmentRequest environment_request_;
    ComPtr<FakeEnvironment> environment_;
    LaterTasks later_;
};

// UTF-16 and UTF-8 for the fakes and their tests.
std::wstring wide(std::string_view text);
std::string narrow(const wchar_t* text);
// A copy that the receiver frees with CoTaskMemFree, as the SDK's getters give.
HRESULT give_string(std::wstring_view text, LPWSTR* out);
std::string flag(BOOL value);

}  // namespace vexu::testing::webview2

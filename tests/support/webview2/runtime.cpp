/*
 * Scripts how the fake WebView2 runtime answers and keeps the ordered record of calls. A test
 * first sets failures, empty results or holds by call name. A fake then passes its call to
 * enter(), which records it and gives the immediate result; an asynchronous one goes on to
 * outcome_of() and complete(), as factory() shows in full. The mutex guards the record and the
 * scripted answers, and callbacks run outside it because they may come back into the runtime. The
 * controller, web view and settings are reached from the environment held here.
 */
#include "tests/support/webview2/runtime.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"
#include "tests/support/webview2/core_webview.h"
#include "tests/support/webview2/environment.h"

namespace vexu::testing::webview2 {

namespace {

constexpr const char* kFactory = "CreateCoreWebView2EnvironmentWithOptions";

// Gives "(none)" when the getter fails or yields null, which keeps an unset option apart from one
// set to an empty string. The getter's string belongs to the caller, hence the CoTaskMemFree.
std::string option_text(ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    if (FAILED((options->*get)(&value)) || !value) return "(none)";
    std::string text = narrow(value);
    CoTaskMemFree(value);
    return text;
}

}  // namespace

// Defined here, with the destructor, because the header only declares FakeEnvironment and ComPtr
// needs the full type to release it.
Runtime::Runtime() = default;

Runtime::~Runtime() {
    // The fakes still held here go first, while the record they report their end to is alive.
    environment_.Reset();
}

vexu::webview::webview2::EnvironmentFactory Runtime::factory() {
    // Captures the runtime by address, so the factory must not be called after the runtime is
    // gone.
    return [this](PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        // Filled in before the scripted failure is looked up, so a test can inspect the request
        // even when the call fails.
        environment_request_ = {};
        environment_request_.user_data_folder = folder ? narrow(folder) : "(none)";
        if (options) {
            using Options = ICoreWebView2EnvironmentOptions;
            environment_request_.additional_browser_arguments =
                option_text(options, &Options::get_AdditionalBrowserArguments);
            environment_request_.language = option_text(options, &Options::get_Language);
            environment_request_.target_compatible_browser_version =
                option_text(options, &Options::get_TargetCompatibleBrowserVersion);
            BOOL allow = TRUE;
            // A getter that fails counts as allowed; only a successful answer of FALSE makes this
            // false.
            environment_request_.allow_single_sign_on =
                FAILED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow)) || allow;
        }
        HRESULT result = enter(kFactory, environment_request_.user_data_folder);
        // An immediate failure ends the call here: no environment is made and `done` is not
        // invoked.
        if (FAILED(result)) return result;
        if (!done) return E_POINTER;
        // Fixed when the call is made, so fail_completion() set while this completion is held or
        // queued no longer changes it.
        Outcome outcome = outcome_of(kFactory);
        ComPtr<FakeEnvironment> environment;
        if (outcome.give_object) {
            environment = make_fake<FakeEnvironment>(*this);
            environment_ = environment;
        }
        // Takes a reference, since the caller may release its handler before a later completion
        // runs.
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
        complete(kFactory, [handler, outcome, environment] { handler->Invoke(outcome.result, environment.Get()); });
        return S_OK;
    };
}

void Runtime::fail(std::string call, HRESULT result) {
    std::lock_guard lock(mutex_);
    failures_[std::move(call)] = result;
}

void Runtime::fail_completion(std::string call, HRESULT result) {
    std::lock_guard lock(mutex_);
    completion_failures_[std::move(call)] = result;
}

void Runtime::give_nothing(std::string call) {
    std::lock_guard lock(mutex_);
    nothing_.insert(std::move(call));
}

void Runtime::hold(std::string call) {
    std::lock_guard lock(mutex_);
    holding_.insert(std::move(call));
}

void Runtime::release_held() {
    // The held completions are swapped out under the lock and run after it. Run inside it, an
    // inline one would call record() and deadlock on the non-recursive mutex. The holds are
    // cleared too, so a call made by one of these completions is not held again.
    std::deque<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        holding_.clear();
        held.swap(held_);
    }
    for (auto& invoke : held) hand_over(std::move(invoke));
}

void Runtime::offer_up_to(std::string family, std::string newest) {
    std::lock_guard lock(mutex_);
    newest_offered_[std::move(family)] = std::move(newest);
}

// Expects `names` from oldest to newest. If the newest offered is the second of three names, i is
// 1 and the result is 2. A family without a limit, or a limit that is not among the names, gives
// the full count.
std::size_t Runtime::offered(std::string_view family, const char* const* names, std::size_t count) const {
    std::lock_guard lock(mutex_);
    auto found = newest_offered_.find(family);
    if (found == newest_offered_.end()) return count;
    for (std::size_t i = 0; i < count; ++i)
        if (found->second == names[i]) return i + 1;
    return count;
}

// Returns a copy, so callers can walk it without the lock while further calls are recorded.
std::vector<Call> Runtime::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> Runtime::calls_starting(std::string_view prefix) const {
    std::vector<Call> found;
    for (auto& call : calls())
        if (call.name.starts_with(prefix)) found.push_back(call);
    return found;
}

std::vector<std::string> Runtime::arguments_of(std::string_view name) const {
    std::vector<std::string> found;
    for (auto& call : calls())
        if (call.name == name) found.push_back(call.argument);
    return found;
}

std::size_t Runtime::count(std::string_view name) const { return arguments_of(name).size(); }

std::string Runtime::describe_calls() const {
    std::string text;
    for (auto& call : calls()) {
        text += call.name;
        // Scripts are long; their first line tells them apart.
        if (!call.argument.empty()) text += " " + call.argument.substr(0, call.argument.find('\n'));
        text += "\n";
    }
    return text;
}

// The last controller made wins. core() and settings() build on this and pass a null on at each
// step.
FakeController* Runtime::controller() const {
    return environment_ && !environment_->controllers().empty() ? environment_->controllers().back().Get() : nullptr;
}

FakeCoreWebView2* Runtime::core() const {
    auto* controller = this->controller();
    return controller ? controller->core() : nullptr;
}

FakeSettings* Runtime::settings() const {
    auto* core = this->core();
    return core ? core->settings() : nullptr;
}

FakeWebResourceResponse* Runtime::response_made(ICoreWebView2WebResourceResponse* response) const {
    if (!environment_ || !response) return nullptr;
    // By address: what the code under test hands back is the interface pointer the environment gave it.
    for (const auto& made : environment_->responses())
        if (static_cast<ICoreWebView2WebResourceResponse*>(made.Get()) == response) return made.Get();
    return nullptr;
}

HRESULT Runtime::enter(std::string call, std::string argument) {
    std::lock_guard lock(mutex_);
    // Looked up before `call` is moved into the record, which would leave the name unusable for
    // the search. The call is recorded whether or not it is to fail.
    auto failure = failures_.find(call);
    calls_.push_back({std::move(call), std::move(argument)});
    return failure == failures_.end() ? S_OK : failure->second;
}

void Runtime::record(std::string call, std::string argument) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(call), std::move(argument)});
}

// A scripted failure takes precedence over give_nothing(): with both set the result is the failure
// code and no object. With neither it is S_OK and an object.
Runtime::Outcome Runtime::outcome_of(const std::string& call) const {
    std::lock_guard lock(mutex_);
    if (auto failure = completion_failures_.find(call); failure != completion_failures_.end())
        return {failure->second, false};
    return {S_OK, !nothing_.contains(call)};
}

bool Runtime::gives_nothing(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return nothing_.contains(call);
}

void Runtime::complete(const std::string& call, std::function<void()> invoke) {
    // Recorded as it is handed over, so that a test sees what came before and after each completion.
    invoke = [this, call, invoke = std::move(invoke)] {
        record(kCompletionPrefix + call, {});
        invoke();
    };
    {
        std::lock_guard lock(mutex_);
        // Holding is decided when the call completes its work, so hold() must come before the call
        // it is meant to catch.
        if (holding_.contains(call)) {
            held_.push_back(std::move(invoke));
            return;
        }
    }
    hand_over(std::move(invoke));
}

void Runtime::hand_over(std::function<void()> invoke) {
    // The mode is read at this moment, so a held completion follows the mode in force at its
    // release, not at its call.
    if (completion == Completion::Inline)
        invoke();
    else
        later_.post(std::move(invoke));
}

EventRegistrationToken Runtime::next_token() {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and come from one counter for the whole runtime, so a zero-initialized
    // token matches none given here.
    return EventRegistrationToken{next_token_++};
}

// Copies unit by unit, which is right because wchar_t is 16 bits on Windows; malformed UTF-8 is
// converted lossily.
std::wstring wide(std::string_view text) {
    std::u16string utf16 = utf8_to_utf16_lossy(text);
    return std::wstring(utf16.begin(), utf16.end());
}

std::string narrow(const wchar_t* text) {
    // Null and an empty string both come out empty, so callers that must tell them apart test for
    // null first, as factory() does.
    if (!text) return {};
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

HRESULT give_string(std::wstring_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // One extra unit for the terminator, which a string view need not have: three characters take
    // 8 bytes. On failure `out` is left untouched.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

std::string flag(BOOL value) { return value ? "TRUE" : "FALSE"; }

}  // namespace vexu::testing::webview2

#include "tests/gui/windows_replay/player.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <thread>
#include <type_traits>

#include "assets/asset_table.h"
#include "base/utf8_path.h"
#include "tests/support/webview2/core_webview.h"
#include "tests/support/webview2/event_args.h"

namespace vexu::testing::replay {
namespace {

using nlohmann::json;
namespace conv = conversation;
using namespace std::chrono_literals;

constexpr const char* kBatchOpen = "try {\n";
constexpr const char* kBatchClose = "\n} catch (error) { console.error(error); }\n";

void say(const std::string& text) {
    std::printf("replay: %s\n", text.c_str());
    std::fflush(stdout);
}

// The scripts that one ExecuteScript carried: several queued ones arrive joined, each in its guard.
std::vector<std::string> split_batch(const std::string& text) {
    if (text.rfind(kBatchOpen, 0) != 0) return {text};
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while (text.compare(at, std::char_traits<char>::length(kBatchOpen), kBatchOpen) == 0) {
        std::size_t begin = at + std::char_traits<char>::length(kBatchOpen);
        std::size_t close = text.find(kBatchClose, begin);
        if (close == std::string::npos) break;
        scripts.push_back(text.substr(begin, close - begin));
        at = close + std::char_traits<char>::length(kBatchClose);
    }
    if (at != text.size()) return {text};
    return scripts;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "Name: value" lines joined by CRLF, as the back end gives a response's headers.
json header_lines(const std::string& text) {
    json headers = json::array();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (auto colon = line.find(": "); colon != std::string::npos)
            headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
        at = end + 2;
    }
    return headers;
}

// Binds "<answer K>" to the text the host answered when the fixture's answer is that placeholder and nothing more.
void bind_answer(conv::Placeholders& placeholders, const json& expected, const std::string& body) {
    static const std::regex placeholder("^\"(<answer [0-9]+>)\"$");
    std::smatch match;
    const std::string text = expected.get<std::string>();
    if (!std::regex_match(text, match, placeholder)) return;
    json value = json::parse(body, nullptr, false);
    if (!value.is_string()) return;
    std::string quoted = value.dump();
    placeholders.bind_text(match[1].str(), quoted.substr(1, quoted.size() - 2));
}

}  // namespace

Player::Player(webview2::Runtime& runtime, json fixture, Transport transport, Expectation expectation)
    : runtime_(runtime),
      steps_(std::move(fixture["conversation"])),
      transport_(transport),
      expectation_(std::move(expectation)) {
    placeholders_.bind_text("<ipc origin>", webview::scheme_origin("ipc"));
    placeholders_.bind_text("<page origin>", webview::scheme_origin("page"));
    placeholders_.bind_text("<user agent>",
                            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0");
    // The played page is one document, with a mark of its own as the start script would draw one.
    placeholders_.bind_text("<document>", "4000000001-4000000002-4000000003-4000000004");
    // The page draws its ids at random; the played page takes its own, far from any other number it sees.
    static const std::regex id("<id ([0-9]+)>");
    const std::string text = steps_.dump();
    for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it)
        placeholders_.bind_number(it->str(), 4000000000ULL + std::stoull((*it)[1].str()));
}

void Player::start(webview::EventLoop& loop) {
    loop_ = &loop;
    std::thread([this] { play(); }).detach();
}

template <typename Task>
auto Player::on_loop(Task task) -> decltype(task()) {
    using Value = decltype(task());
    std::promise<Value> promise;
    auto future = promise.get_future();
    loop_->post([&] {
        if constexpr (std::is_void_v<Value>) {
            task();
            promise.set_value();
        } else {
            promise.set_value(task());
        }
    });
    return future.get();
}

bool Player::fail(const std::string& what) {
    say("FAILED: " + what);
    return false;
}

void Player::end(bool passed) {
    say(passed ? "ok" : "failed");
    loop_->quit(passed ? 0 : 1);
    for (;;) std::this_thread::sleep_for(1s);
}

bool Player::read_start_script() {
    auto scripts = on_loop([&] { return runtime_.arguments_of("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"); });
    static const std::regex key("const invokeKey = JSON\\.parse\\('\"([^\"\\\\]+)\"'\\)");
    for (const auto& script : scripts) {
        std::smatch match;
        if (std::regex_search(script, match, key)) {
            placeholders_.bind_text("<invoke key>", match[1].str());
            say("the start script holds the invoke key");
            return true;
        }
    }
    return fail("no document-start script holds the invoke key");
}

bool Player::load_page() {
    auto navigated = on_loop([&] { return runtime_.arguments_of("ICoreWebView2::Navigate"); });
    if (navigated.size() != 1) return fail("the web view was navigated " + std::to_string(navigated.size()) + " times");
    start_url_ = navigated.front();
    const auto& table = assets::built_in_asset_table();
    std::vector<std::pair<std::string, std::string>> files{{start_url_, "/index.html"}};
    for (const auto& entry : table.entries())
        files.emplace_back(webview::scheme_origin("page") + std::string(entry.key), std::string(entry.key));
    for (const auto& [url, key] : files) {
        webview2::RequestSpec spec{url};
        spec.context =
            url == start_url_ ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
        auto args = on_loop([&] {
            auto made = webview2::make_fake<webview2::FakeWebResourceRequestedEventArgs>(runtime_, spec);
            runtime_.core()->raise_web_resource_requested(made.Get());
            return made;
        });
        for (int i = 0; i < 2000 && !on_loop([&] { return args->answered(); }); ++i) std::this_thread::sleep_for(5ms);
        if (!on_loop([&] { return args->answered(); })) return fail(url + " was not answered");
        auto [status, type, body] = on_loop([&] {
            auto* response = args->response();
            return std::make_tuple(response->status(), response->header("Content-Type").value_or(""), response->body());
        });
        auto expected = table.get(key);
        if (status != 200 || type.empty() || !expected || body != *expected)
            return fail(url + " answered " + std::to_string(status) + " (" + type + ", " + std::to_string(body.size()) +
                        " bytes), not the asset table's " + key);
    }
    say("the start document and " + std::to_string(table.entries().size()) + " page files match the asset table");
    return true;
}

std::optional<Player::Answer> Player::send_request(const json& request) {
    webview2::RequestSpec spec{request["url"].get<std::string>(), request["method"].get<std::string>()};
    for (const auto& header : request["headers"]) spec.headers.emplace_back(header[0], header[1]);
    const std::string body = request["body"].get<std::string>();
    spec.body = std::vector<std::uint8_t>(body.begin(), body.end());
    spec.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    auto args = on_loop([&] {
        auto made = webview2::make_fake<webview2::FakeWebResourceRequestedEventArgs>(runtime_, spec);
        runtime_.core()->raise_web_resource_requested(made.Get());
        return made;
    });
    // A download may take a while under Wine; two minutes bound it.
    for (int i = 0; i < 24000 && !on_loop([&] { return args->answered(); }); ++i) std::this_thread::sleep_for(5ms);
    if (!on_loop([&] { return args->answered(); })) {
        fail(request["url"].get<std::string>() + " was not answered");
        return std::nullopt;
    }
    return on_loop([&] {
        auto* response = args->response();
        auto bytes = response->body();
        Answer answer;
        answer.body.assign(bytes.begin(), bytes.end());
        answer.ok = response->header("Host-Response").value_or("") == "ok";
        answer.normalised = {{"status", response->status()}, {"headers", header_lines(response->headers())}};
        return answer;
    });
}

std::optional<Player::Answer> Player::send_message(const json& request) {
    const std::string url = request["url"].get<std::string>();
    const std::string origin = webview::scheme_origin("ipc") + "/";
    const json& headers = request["headers"];
    json payload = json::parse(request["body"].get<std::string>(), nullptr, false);
    const std::uint64_t callback = std::stoull(conv::header_value(headers, "Host-Callback").value_or("0"));
    const std::uint64_t error = std::stoull(conv::header_value(headers, "Host-Error").value_or("0"));
    // As the start script posts it: the command, both ids, the arguments, and the key.
    json message = {{"cmd", percent_decoded(url.substr(url.rfind(origin, 0) == 0 ? origin.size() : 0))},
                    {"callback", callback},
                    {"error", error},
                    {"payload", payload},
                    {"options", {{"customProtocolIpcBlocked", true}}},
                    {"__HOST_INVOKE_KEY__", *placeholders_.value_of("<invoke key>")}};
    on_loop([&] {
        auto args =
            webview2::make_fake<webview2::FakeWebMessageReceivedEventArgs>(runtime_, start_url_, message.dump());
        runtime_.core()->raise_web_message_received(args.Get());
    });
    const std::string called_ok = "window['_" + std::to_string(callback) + "'](";
    const std::string called_error = "window['_" + std::to_string(error) + "'](";
    for (int i = 0; i < 24000; ++i) {
        for (const auto& script : scripts_run()) {
            bool ok = script.rfind(called_ok, 0) == 0;
            if (!ok && script.rfind(called_error, 0) != 0) continue;
            answer_scripts_.push_back(script);
            Answer answer;
            const std::size_t prefix = (ok ? called_ok : called_error).size();
            answer.ok = ok;
            answer.body = script.substr(prefix, script.size() - prefix - 1);
            return answer;
        }
        std::this_thread::sleep_for(5ms);
    }
    fail("no script answered " + message["cmd"].get<std::string>());
    return std::nullopt;
}

std::optional<Player::Answer> Player::send(std::size_t index, const json& expected) {
    // Field by field: a value goes into a body as the fixture's text has it, JSON escapes and all.
    json request = expected;
    request["url"] = placeholders_.fill(expected["url"].get<std::string>());
    request["body"] = placeholders_.fill(expected["body"].get<std::string>());
    for (auto& header : request["headers"]) header[1] = placeholders_.fill(header[1].get<std::string>());
    step_ids_.resize(index + 1);
    step_ids_[index] = conv::ids_of_request(request["headers"], request["body"].get<std::string>());
    json arguments = json::parse(request["body"].get<std::string>(), nullptr, false);
    if (arguments.is_object() && arguments.contains("filePath") && arguments["filePath"].is_string())
        download_file_ = arguments["filePath"].get<std::string>();
    return transport_ == Transport::Request ? send_request(request) : send_message(request);
}

std::vector<std::string> Player::scripts_run() {
    auto texts = on_loop([&] { return runtime_.arguments_of("ICoreWebView2::ExecuteScript"); });
    std::vector<std::string> scripts;
    for (const auto& text : texts)
        for (auto& script : split_batch(text)) scripts.push_back(std::move(script));
    return scripts;
}

bool Player::check_progress(const std::vector<std::string>& scripts) {
    static const std::regex progress("\"progressTotal\":([0-9]+),\"total\":([0-9]+)");
    std::uint64_t messages = 0, last = 0, total = 0;
    for (const auto& script : scripts) {
        std::smatch match;
        if (!std::regex_search(script, match, progress)) continue;
        ++messages;
        std::uint64_t now = std::stoull(match[1].str());
        if (now < last) return fail("the download's progress went back");
        last = now;
        total = std::stoull(match[2].str());
    }
    if (messages == 0 || total == 0 || last != total)
        return fail("the download's progress ended at " + std::to_string(last) + " of " + std::to_string(total));
    say(std::to_string(messages) + " progress messages, the last at " + std::to_string(last) + " of " +
        std::to_string(total) + " bytes");
    return true;
}

bool Player::compare_scripts(std::size_t steps_sent) {
    std::vector<std::vector<std::string>> owned(steps_sent);
    for (const auto& script : scripts_run()) {
        if (std::find(answer_scripts_.begin(), answer_scripts_.end(), script) != answer_scripts_.end()) continue;
        std::size_t owner = steps_sent - 1;
        if (auto id = conv::id_called_by(script))
            for (std::size_t i = 0; i < steps_sent; ++i)
                if (std::find(step_ids_[i].begin(), step_ids_[i].end(), *id) != step_ids_[i].end()) owner = i;
        owned[owner].push_back(script);
    }
    bool same = true;
    for (std::size_t i = 0; i < steps_sent; ++i) {
        std::vector<std::string> shapes;
        for (const auto& script : owned[i]) shapes.push_back(conv::shape_of_script(placeholders_.normalise(script)));
        json folded = conv::fold_scripts(shapes);
        json expected = steps_[i].value("scripts", json::array());
        if (folded != expected)
            same = fail("step " + std::to_string(i + 1) + " ran the scripts " + folded.dump() + ", the fixture has " +
                        expected.dump());
        if (steps_[i]["request"]["url"].get<std::string>().find("download") != std::string::npos &&
            !check_progress(owned[i]))
            same = false;
    }
    return same;
}

bool Player::wait_for_setup_mark(int limit_ms) {
    if (download_file_.empty()) return fail("no download named a file");
    std::filesystem::path mark = utf8_path(download_file_ + ".ran");
    for (int waited = 0; waited < limit_ms && !std::filesystem::exists(mark); waited += 50)
        std::this_thread::sleep_for(50ms);
    return std::filesystem::exists(mark);
}

void Player::play() {
    if (!read_start_script() || !load_page()) end(false);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const json& step = steps_[i];
        const std::string url = step["request"]["url"].get<std::string>();
        const std::string command = percent_decoded(url.substr(url.rfind('/') + 1));
        const bool last = i + 1 == steps_.size();
        const int wait = step.value("wait_ms", 0);
        if (last && expectation_.fail_at.empty()) {
            // Everything before the exit command is checked while the page waits to send it.
            auto began = std::chrono::steady_clock::now();
            bool ran = wait_for_setup_mark(wait + 10000);
            if (!ran)
                fail("the setup program left no mark beside itself");
            else
                say("the setup program ran");
            bool scripts = compare_scripts(i);
            if (!ran || !scripts) end(false);
            // What is left to show, the program's end with code 0, run-replay sees.
            say("ok: everything before the exit command held");
            std::this_thread::sleep_until(began + std::chrono::milliseconds(wait));
        } else if (wait > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        auto answer = send(i, step["request"]);
        if (step["answer"].is_null()) {
            // The exit command: the host ends the program, with the code the command gave.
            say("sent " + command + "; the program is to end");
            std::this_thread::sleep_for(30s);
            fail("the program did not end after " + command);
            end(false);
        }
        if (!answer) end(false);
        const json& expected = step["answer"];
        const bool failing = !expectation_.fail_at.empty() && command.find(expectation_.fail_at) != std::string::npos;
        if (failing) {
            // The page shows its error and sends nothing more; nothing may have started.
            if (answer->ok)
                fail(command + " succeeded: " + answer->body);
            else if (answer->body.find(expectation_.reason) == std::string::npos)
                fail(command + " failed without saying \"" + expectation_.reason + "\": " + answer->body);
            else
                say(command + " failed as the page would see it: " + answer->body);
            bool started = wait_for_setup_mark(3000);
            if (started) fail("a setup program ran");
            end(!answer->ok && answer->body.find(expectation_.reason) != std::string::npos && !started);
        }
        bind_answer(placeholders_, expected["body"], answer->body);
        json actual = answer->normalised;
        actual["body"] = placeholders_.normalise(answer->body);
        bool same;
        if (transport_ == Transport::Request) {
            actual["headers"] = conv::normalise_headers(actual["headers"], placeholders_);
            same = actual == expected;
        } else {
            // An answer by script carries the outcome alone: which of the two functions it calls, and the value.
            same = answer->ok == (conv::header_value(expected["headers"], "Host-Response").value_or("") == "ok") &&
                   actual["body"] == expected["body"];
        }
        if (!same) {
            fail("step " + std::to_string(i + 1) + " (" + command + ") was answered " + actual.dump() +
                 ", the fixture has " + expected.dump());
            end(false);
        }
        say("step " + std::to_string(i + 1) + " " + command + " answered as recorded: " + answer->body);
    }
    fail("the conversation ended without the exit command");
    end(false);
}

}  // namespace vexu::testing::replay

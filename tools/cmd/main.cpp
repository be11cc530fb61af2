// A stand-in for the Windows command interpreter, for the one use the installer makes of it:
// `cmd /c start ["title"] PROGRAM [ARGS...]` starts PROGRAM on its own and ends at once.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "base/result.h"
#include "base/text.h"

namespace {

using vexu::make_error;
using vexu::Result;

// The command line the real interpreter parses arrives here already split. An argument that was enclosed in
// quotes there is one that is empty or holds a space or a tab; `start` takes the first such one as the title.
bool was_quoted(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
}

bool is_program_file(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    using std::filesystem::perms;
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// Like the real interpreter, a bare name is looked for on PATH; a name with a folder is taken as it is.
Result<std::filesystem::path> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return std::filesystem::path(name);
    return vexu::platform::find_on_path(name);
}

bool is_windows_program(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {};
    return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// The real `start` takes switches such as /wait or /min; none of them is implemented. Any other text that
// begins with a slash is an absolute path here.
bool is_start_switch(std::string_view word) {
    static constexpr std::string_view kSwitches[] = {
        "/min",      "/max",         "/wait",        "/b",        "/i",      "/d",    "/low",      "/normal", "/high",
        "/realtime", "/abovenormal", "/belownormal", "/separate", "/shared", "/node", "/affinity", "/machine"};
    const std::string name = vexu::ascii_lowercase(word);
    return std::find(std::begin(kSwitches), std::end(kSwitches), name) != std::end(kSwitches);
}

struct StartRequest {
    std::string program;
    std::vector<std::string> arguments;
};

Result<StartRequest> parse_start(const std::vector<std::string>& words) {
    std::size_t next = 0;
    if (next < words.size() && was_quoted(words[next])) ++next;  // the window title, which has no window here
    if (next < words.size() && is_start_switch(words[next]))
        return make_error("start: the option " + words[next] + " is not supported");
    if (next >= words.size())
        return make_error(next == 0 ? "start: no program given"
                                    : "start: no program after the window title \"" + words[0] +
                                          "\" (a quoted first argument is the title)");
    StartRequest request;
    request.program = words[next];
    request.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(next) + 1, words.end());
    return request;
}

Result<std::uint32_t> start(const StartRequest& request) {
    vexu::platform::ProcessOptions options;
    // Its own standard handles, so that whoever waits for this interpreter's output is not kept waiting.
    options.streams = vexu::platform::StandardStreams::Null;

    auto program = find_program(request.program);
    if (!program || !std::filesystem::exists(*program)) return make_error("start: cannot find " + request.program);
    if (is_windows_program(*program)) {
        auto wine = vexu::platform::find_on_path("wine");
        if (!wine)
            return make_error("start: " + program->string() +
                              " is a Windows program; starting it needs Wine (wine on PATH)");
        options.program = wine->string();
        options.arguments.push_back(program->string());
    } else if (is_program_file(*program)) {
        options.program = program->string();
    } else {
        return make_error("start: " + program->string() + " is not a program");
    }
    options.arguments.insert(options.arguments.end(), request.arguments.begin(), request.arguments.end());
    auto started = vexu::platform::start_detached(options);
    if (!started) return make_error("start: cannot start " + program->string() + ": " + started.error().message);
    return started;
}

int fail(const std::string& reason) {
    std::cerr << "cmd: " << reason << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || vexu::ascii_lowercase(words[0]) != "/c")
        return fail("only `cmd /c start [\"title\"] PROGRAM [ARGS...]` is supported");
    if (words.size() < 2 || vexu::ascii_lowercase(words[1]) != "start")
        return fail("only the start command is supported" + (words.size() < 2 ? std::string() : ", not " + words[1]));

    auto request = parse_start(std::vector<std::string>(words.begin() + 2, words.end()));
    if (!request) return fail(request.error().message);
    auto started = start(*request);
    if (!started) return fail(started.error().message);
    return 0;
}

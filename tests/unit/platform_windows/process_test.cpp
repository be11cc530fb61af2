#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "temp_folder.h"

namespace vexu::platform {
namespace {

using testing::TempFolder;
using testing::test_program_folder;
using testing::utf8;

std::string text_of(const ProcessBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::filesystem::path probe() { return test_program_folder() / L"vexu_windows_probe.exe"; }

std::filesystem::path system_folder(UINT (*query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH];
    return std::filesystem::path(std::wstring(buffer, query(buffer, MAX_PATH)));
}

std::filesystem::path system_directory() { return system_folder(::GetSystemDirectoryW); }
std::filesystem::path windows_directory() { return system_folder(::GetWindowsDirectoryW); }

// Paths compare without case, as the file system does.
std::wstring folded(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

ProcessOptions program_with(std::string program, std::vector<std::string> arguments) {
    ProcessOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    return options;
}

ProcessOptions probe_with(std::vector<std::string> arguments) { return program_with(utf8(probe()), arguments); }

ProcessOutput run(const ProcessOptions& options) {
    auto output = run_and_collect(options);
    EXPECT_TRUE(output) << output.error().message;
    return output ? *std::move(output) : ProcessOutput{};
}

// Waits for a file that another process writes; bounded, so that a program that never runs fails the test.
bool appears(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct SearchCase {
    std::string name;
    std::string program;
    std::function<std::filesystem::path()> folder;
    std::wstring file;
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.program; }

class ExecutableSearch : public ::testing::TestWithParam<SearchCase> {};

// The folders are searched in order: the system directory, the Windows directory, the host's PATH; the host's own
// folder, which holds a planted cmd.exe, is not among them. ".exe" is added to a bare name.
TEST_P(ExecutableSearch, FindsTheFirstFolderThatHoldsTheFile) {
    auto found = find_program(program_with(GetParam().program, {}));
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(folded(*found), folded(GetParam().folder() / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(
    Order, ExecutableSearch,
    ::testing::Values(SearchCase{"system_directory_not_own_folder", "cmd", system_directory, L"cmd.exe"},
                      // Windows keeps a notepad.exe in both folders.
                      SearchCase{"system_before_windows_directory", "notepad", system_directory, L"notepad.exe"},
                      SearchCase{"windows_directory", "regedit", windows_directory, L"regedit.exe"},
                      SearchCase{"extension_given", "cmd.exe", system_directory, L"cmd.exe"}),
    [](const auto& info) { return info.param.name; });

TEST(ExecutableSearch, ACmdPlantedBesideTheProgramIsNotRun) {
    ASSERT_TRUE(std::filesystem::exists(test_program_folder() / L"cmd.exe"));
    ProcessOutput output = run(program_with("cmd", {"/c", "echo", "system"}));
    EXPECT_EQ(text_of(output.standard_output), "system\r\n");
    EXPECT_EQ(output.end.code, 0);
}

TEST(ExecutableSearch, APathSetByTheRequestIsSearchedBeforeEveryOtherFolder) {
    TempFolder folder;
    std::filesystem::copy_file(probe(), folder.path() / L"hostname.exe");
    ProcessOptions options = program_with("hostname", {"name"});
    // Windows spells the variable "Path"; the name is matched without case.
    options.variables = {{"Path", folder.utf8()}};
    auto found = find_program(options);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(folded(*found), folded(folder.path() / L"hostname.exe"));
    EXPECT_EQ(text_of(run(options).standard_output), "probe");
}

TEST(ExecutableSearch, AnEmptiedEnvironmentWithoutPathStillFindsSystemPrograms) {
    ProcessOptions options = program_with("cmd", {});
    options.environment = EnvironmentBase::Empty;
    auto found = find_program(options);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(folded(*found), folded(system_directory() / L"cmd.exe"));
}

TEST(ExecutableSearch, ANameNoFolderHoldsIsNotFound) {
    auto found = find_program(program_with("vexu-no-such-program", {}));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "program not found");
    EXPECT_EQ(run_and_collect(program_with("vexu-no-such-program", {})).error().message, "program not found");
}

TEST(ExecutableSearch, APathIsUsedAsItIsWithoutAddingAnExtension) {
    TempFolder folder;
    std::filesystem::copy_file(probe(), folder.path() / L"probe");
    auto found = find_program(program_with(utf8(folder.path() / L"probe"), {}));
    ASSERT_TRUE(found);
    EXPECT_EQ(folded(*found), folded(folder.path() / L"probe"));
}

TEST(RunAndCollect, KeepsOutputAndErrorApartAndGivesTheExitCode) {
    ProcessOutput output = run(probe_with({"print", "to out", "to err"}));
    EXPECT_EQ(text_of(output.standard_output), "to out");
    EXPECT_EQ(text_of(output.standard_error), "to err");
    EXPECT_EQ(output.end.code, 0);
    EXPECT_FALSE(output.end.signal);
}

TEST(RunAndCollect, ArgumentsArriveAsTheyWereGiven) {
    ProcessOutput output = run(probe_with({"print", "a \"quoted\" word\\", ""}));
    EXPECT_EQ(text_of(output.standard_output), "a \"quoted\" word\\");
}

struct ExitCase {
    std::string name;
    std::string code;
    std::int32_t expected;
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

// An exit code above 2147483647 reads as a negative number.
TEST_P(ExitCodes, ComeBackAsSigned32BitNumbers) {
    ProcessOutput output = run(program_with("cmd", {"/c", "exit " + GetParam().code}));
    EXPECT_EQ(output.end.code, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodes,
                         ::testing::Values(ExitCase{"zero", "0", 0}, ExitCase{"three", "3", 3},
                                           ExitCase{"all_bits", "-1", -1}),
                         [](const auto& info) { return info.param.name; });

TEST(RunAndCollect, TheInputIsAtEndOfFileAtOnce) {
    ProcessOutput output = run(probe_with({"echo"}));
    EXPECT_TRUE(output.standard_output.empty());
    EXPECT_EQ(output.end.code, 0);
}

// Output and error are read together: a child that fills both pipes far beyond their buffers never stalls.
TEST(RunAndCollect, ReadsBothStreamsToTheEnd) {
    ProcessOutput output = run(probe_with({"flood", "1048576"}));
    EXPECT_EQ(output.standard_output.size(), 1048576u);
    EXPECT_EQ(output.standard_error.size(), 1048576u);
}

// cmd's start lets the program it starts inherit cmd's standard handles, so the pipes stay open as long as that
// program runs; the answer comes when the child itself has ended, with what it wrote.
TEST(RunAndCollect, AnswersWhenTheChildEndsWhileAGrandchildHoldsThePipes) {
    TempFolder folder;
    const std::filesystem::path stop = folder.path() / L"stop";
    ProcessOutput output = run(probe_with({"linger", utf8(stop)}));
    EXPECT_EQ(text_of(output.standard_output), "started");
    EXPECT_EQ(output.end.code, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"stop.ended")) << "the grandchild had already ended";
    std::ofstream(stop) << "stop";
    EXPECT_TRUE(appears(folder.path() / L"stop.ended"));
}

TEST(RunAndCollect, RunsInTheWorkingDirectoryGiven) {
    TempFolder folder(L"vexu folder with space");
    ProcessOptions options = program_with("cmd", {"/c", "cd"});
    options.working_directory = folder.path();
    EXPECT_EQ(folded(text_of(run(options).standard_output)), folded(folder.utf8() + "\r\n"));
}

TEST(RunAndCollect, AFileThatIsNoProgramFailsWithTheSystemsText) {
    TempFolder folder;
    std::ofstream(folder.path() / L"text.exe") << "not a program";
    auto output = run_and_collect(program_with(utf8(folder.path() / L"text.exe"), {}));
    ASSERT_FALSE(output);
    EXPECT_NE(output.error().message.find(" (os error "), std::string::npos) << output.error().message;
}

// A variable set in the host for the tests of this program only.
class HostVariable {
public:
    HostVariable(const wchar_t* name, const wchar_t* value) : name_(name) { ::SetEnvironmentVariableW(name, value); }
    ~HostVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

struct EnvironmentCase {
    std::string name;
    EnvironmentBase base;
    std::map<std::string, std::string> variables;
    std::string asked;
    std::string seen;
};

std::ostream& operator<<(std::ostream& out, const EnvironmentCase& c) { return out << c.asked; }

class Environments : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(Environments, GiveTheChildTheHostsVariablesAndTheRequestsOnTop) {
    HostVariable host_only(L"VEXU_HOST_ONLY", L"host");
    HostVariable replaced(L"VEXU_REPLACED", L"old");
    ProcessOptions options = probe_with({"env", GetParam().asked});
    options.environment = GetParam().base;
    options.variables = GetParam().variables;
    EXPECT_EQ(text_of(run(options).standard_output), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Environments,
    ::testing::Values(
        EnvironmentCase{"host_variable", EnvironmentBase::Host, {}, "VEXU_HOST_ONLY", "host"},
        EnvironmentCase{"added", EnvironmentBase::Host, {{"VEXU_A", "1"}}, "VEXU_A", "1"},
        EnvironmentCase{"host_kept_beside_added", EnvironmentBase::Host, {{"VEXU_A", "1"}}, "VEXU_HOST_ONLY", "host"},
        // One variable under two spellings would leave the child to pick either.
        EnvironmentCase{
            "replaced_without_case", EnvironmentBase::Host, {{"vexu_replaced", "new"}}, "VEXU_REPLACED", "new"},
        EnvironmentCase{"empty_lacks_host", EnvironmentBase::Empty, {}, "VEXU_HOST_ONLY", "<unset>"},
        EnvironmentCase{"empty_with_one", EnvironmentBase::Empty, {{"VEXU_A", "\xC3\xA9"}}, "VEXU_A", "\xC3\xA9"}),
    [](const auto& info) { return info.param.name; });

// A handle that some other code of the host made inheritable (a library's pipe for a program of its own, say)
// must not reach the child, or a grandchild holding it could keep that other code waiting for end-of-file.
TEST(RunAndCollect, PassesOnlyItsOwnPipesToTheChild) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
    const std::string seen = text_of(run(probe_with({"handle", value})).standard_output);
    ::CloseHandle(event);
    EXPECT_EQ(seen, "not held");
}

// What the page does with a downloaded setup program, with the empty title that keeps start from taking the
// quoted path for one: the program really runs, from a folder whose name holds spaces.
TEST(CommandInterpreter, StartsAProgramFromAFolderWithSpaces) {
    TempFolder folder(L"vexu path with space");
    std::filesystem::path program = folder.path() / L"x.exe";
    std::filesystem::copy_file(probe(), program);

    ProcessOutput output = run(program_with("cmd", {"/c", "start", "", utf8(program)}));
    EXPECT_EQ(output.end.code, 0) << text_of(output.standard_error);
    EXPECT_TRUE(appears(folder.path() / L"x.exe.ran"));
}

// The page's own request, from a temporary folder of a user whose name holds characters that cmd treats specially
// (8.3 names keep them): none ends the command or starts another. Wine's cmd expands a pair of '%' that names a
// variable despite the escape, which Windows' cmd does not, so the name holds a single one.
TEST(CommandInterpreter, StartsAProgramFromAFolderWithCharactersCmdTreatsSpecially) {
    TempFolder folder(L"vexu&us%er^(1)!a!");
    std::filesystem::path program = folder.path() / L"vexu-browser.exe";
    std::filesystem::copy_file(probe(), program);

    ProcessOutput output = run(program_with("cmd", {"/c", "start", utf8(program)}));
    EXPECT_EQ(output.end.code, 0) << text_of(output.standard_error);
    EXPECT_TRUE(appears(folder.path() / L"vexu-browser.exe.ran")) << text_of(output.standard_error);
}

TEST(StartDetached, StartsTheProgramWithoutWaitingForIt) {
    TempFolder folder;
    std::filesystem::path program = folder.path() / L"detached.exe";
    std::filesystem::copy_file(probe(), program);
    ProcessOptions options = program_with(utf8(program), {});
    options.streams = StandardStreams::Null;
    auto id = start_detached(options);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_NE(*id, 0u);
    EXPECT_TRUE(appears(folder.path() / L"detached.exe.ran"));
}

TEST(OpenWithDefaultHandler, AnAddressNoHandlerTakesFailsWithTheSystemsText) {
    auto opened = open_with_default_handler("vexu-no-such-scheme:nothing");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find(" (os error "), std::string::npos) << opened.error().message;
}

// The new instance runs without arguments, so the probe writes its marker beside itself.
TEST(ProgramInstance, StartsTheRunningProgramFileAnew) {
    TempFolder folder;
    std::filesystem::path program = folder.path() / L"instance.exe";
    std::filesystem::copy_file(probe(), program);
    ProcessOutput output = run(program_with(utf8(program), {"instance"}));
    EXPECT_EQ(output.end.code, 0);
    EXPECT_TRUE(appears(folder.path() / L"instance.exe.ran"));
}

// What a child reports, gathered for the test's thread.
class Recorder {
public:
    ChildEvents events() {
        return ChildEvents{
            [this](ProcessBytes bytes) { add([&] { output_ += text_of(bytes); }); },
            [this](ProcessBytes bytes) { add([&] { error_output_ += text_of(bytes); }); },
            [this](ProcessEnd end) { add([&] { end_ = end; }); },
        };
    }
    // Bounded: a child that never answers fails the test instead of hanging it.
    bool wait_until(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), done);
    }
    std::string output() const { return output_; }
    std::optional<ProcessEnd> end() const { return end_; }

private:
    void add(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::string error_output_;
    std::optional<ProcessEnd> end_;
};

TEST(ChildProcess, TakesInputWhileItRunsAndReportsItsEndAfterAKill) {
    Recorder recorder;
    auto child = ChildProcess::start(probe_with({"echo"}), recorder.events());
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_NE((*child)->id(), 0u);

    ASSERT_TRUE((*child)->write_input({'h', 'i', '\n'}));
    EXPECT_TRUE(recorder.wait_until([&] { return recorder.output() == "hi\n"; })) << recorder.output();

    ASSERT_TRUE((*child)->kill());
    ASSERT_TRUE(recorder.wait_until([&] { return recorder.end().has_value(); }));
    EXPECT_EQ(recorder.end()->code, 1);
    // The child has gone, so its input is closed, and a second kill has nothing to do.
    EXPECT_FALSE((*child)->write_input({'x'}));
    EXPECT_TRUE((*child)->kill());
}

TEST(ChildProcess, ReportsOutputAndTheEndOfAChildThatEndsByItself) {
    Recorder recorder;
    auto child = ChildProcess::start(probe_with({"print", "out", "err"}), recorder.events());
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(recorder.wait_until([&] { return recorder.end().has_value(); }));
    EXPECT_EQ(recorder.output(), "out");
    EXPECT_EQ(recorder.end()->code, 0);
}

}  // namespace
}  // namespace vexu::platform

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/thread.h"
#include "temp_folder.h"

// How the process starts its threads and how it ends, seen from outside through the probe where the end is the
// test's subject.
namespace vexu::platform {
namespace {

std::string text_of(const ProcessBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

ProcessOutput run_probe(std::vector<std::string> arguments) {
    ProcessOptions options;
    options.program = testing::utf8(testing::test_program_folder() / L"vexu_windows_probe.exe");
    options.arguments = std::move(arguments);
    auto output = run_and_collect(options);
    EXPECT_TRUE(output) << output.error().message;
    return output ? *std::move(output) : ProcessOutput{};
}

// The system reports a fast-fail end as a stack buffer overrun, whatever the code given to it.
TEST(FatalEnd, ReportsTheThreadAndPlaceAndEndsWithTheFastFailStatus) {
    ProcessOutput output = run_probe({"fatal"});
    EXPECT_EQ(output.end.code, static_cast<std::int32_t>(STATUS_STACK_BUFFER_OVERRUN));
    const std::string report = text_of(output.standard_error);
    EXPECT_EQ(report.rfind("thread 'main' failed at ", 0), 0u) << report;
    EXPECT_NE(report.find("probe.cpp:"), std::string::npos) << report;
    EXPECT_NE(report.find("\nthe probe fails on purpose\n"), std::string::npos) << report;
    // Nothing is cleaned up: the probe's static object is never destroyed.
    EXPECT_EQ(text_of(output.standard_output), "");
}

TEST(EndProcess, EndsWithTheCodeAfterFlushingAndRunsNoDestructor) {
    ProcessOutput output = run_probe({"exit", "3"});
    EXPECT_EQ(output.end.code, 3);
    EXPECT_EQ(text_of(output.standard_output), "ending\n");
}

// SetThreadDescription is looked up at run time; where the system has it, a debugger sees the same name.
std::wstring system_description() {
    using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<Get>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return L"<no description>";
    wchar_t* text = nullptr;
    if (FAILED(get(::GetCurrentThread(), &text))) return L"<failed>";
    std::wstring description(text);
    ::LocalFree(text);
    return description;
}

// Uses most of a stack far larger than the default megabyte, one frame at a time.
int deep(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? frame[0] : deep(depth - 1) + frame[0];
}

TEST(Threads, RunTheBodyNamedAndWithTheStackAsked) {
    std::string name;
    std::wstring description;
    auto ran = run_on_thread_and_wait({.name = "context builder \xC3\xA9", .stack_size = 8 * 1024 * 1024}, [&] {
        name = thread_name();
        description = system_description();
        deep(6 * 1024 / 4);  // some 6 MiB
    });
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(name, "context builder \xC3\xA9");
    if (description != L"<no description>") {
        EXPECT_EQ(description, L"context builder \u00E9");
    }
    // The caller's own name is untouched.
    EXPECT_EQ(thread_name(), "");
}

TEST(RandomBytes, TwoFillsDiffer) {
    std::array<std::byte, 32> first{};
    std::array<std::byte, 32> second{};
    ASSERT_TRUE(fill_random(first));
    ASSERT_TRUE(fill_random(second));
    EXPECT_NE(first, second);
}

class OsErrorTexts : public ::testing::TestWithParam<int> {};

// The system's sentence (its words differ between Windows and Wine and between languages) on one line, with its
// full stop, then the number.
TEST_P(OsErrorTexts, AreTheSystemsSentenceOnOneLineAndTheNumber) {
    const std::string text = os_error_text(GetParam());
    const std::string number = " (os error " + std::to_string(GetParam()) + ")";
    ASSERT_GT(text.size(), number.size() + 1) << text;
    EXPECT_TRUE(text.ends_with("." + number)) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Codes, OsErrorTexts,
                         ::testing::Values(ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                                           ERROR_BAD_EXE_FORMAT));

TEST(OsErrorTexts, ACodeWithoutAMessageStillNamesItsNumber) {
    EXPECT_EQ(os_error_text(0x7FFF0000), "Unknown error (os error 2147418112)");
}

TEST(OsErrorTexts, TheLastErrorIsTheCallingThreadsOwn) {
    std::string other_thread;
    std::thread([&] {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        other_thread = last_os_error_text();
    }).join();
    ::SetLastError(ERROR_ACCESS_DENIED);
    const std::string own = last_os_error_text();
    EXPECT_EQ(own, os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(other_thread, os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace vexu::platform

// What the installer does with its download on Windows, on one file: fetched from a loopback server into the
// download's hold, checked, and started through the command interpreter, while the hold keeps everyone else from
// writing or deleting it.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_signature.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/windows/handle.h"
#include "tests/unit/signature/fixtures.h"
#include "tests/unit/upload/download_fixture.h"

namespace vexu::commands::upload::testing {
namespace {

namespace fs = std::filesystem;

bool appears(const fs::path& file) {
    for (int attempt = 0; attempt < 300 && !fs::exists(file); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(file);
}

TEST_F(DownloadTest, TheHeldDownloadIsCheckedAndStartedWhileNoOneElseCanChangeIt) {
    const std::vector<std::uint8_t> program = test::read_bytes(test::signing_fixture("good.exe"));
    server_.get("/browser/latest", net::serve_body(std::string(program.begin(), program.end())));
    server_.start();
    auto held = fetch(server_.url("/browser/latest"));
    ASSERT_TRUE(held.ok()) << held.error().message;

    auto verified = platform::verify_code_signature(file_, test::test_expectation());
    ASSERT_TRUE(verified.ok()) << verified.error().message;
    for (DWORD share : {DWORD(FILE_SHARE_READ), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)}) {
        platform::windows::Handle writer(
            ::CreateFileW(file_.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_FALSE(::DeleteFileW(file_.c_str()));

    platform::ProcessOptions start;
    start.program = "cmd";
    start.arguments = {"/c", "start", "", file_.string()};
    auto started = platform::run_and_collect(start);
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_EQ(started->end.code, 0);
    EXPECT_TRUE(appears(file_.string() + ".ran")) << "the setup program did not run";
    // Still the file that was checked, and free once the hold goes.
    EXPECT_EQ(platform::identify_file(file_).value(), *verified);
    held.value().reset();
    EXPECT_TRUE(::DeleteFileW(file_.c_str())) << platform::last_os_error_text();
}

}  // namespace
}  // namespace vexu::commands::upload::testing

// A program that cannot make its window must say so and end with a failure, so that a script that started it
// does not read success.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

struct DisplayCase {
    const char* name;
    // Added to the environment after every display variable was taken out; null for none.
    const char* display;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class WithoutUsableDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(WithoutUsableDisplay, EndsWithAFailureAndSaysWhy) {
    TestHome home;
    std::vector<std::string> environment = home.environment();
    std::erase_if(environment, [](const std::string& entry) {
        return entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
    });
    if (GetParam().display != nullptr) environment.push_back(std::string("DISPLAY=") + GetParam().display);

    // The shell hands the program its error output as standard output, and no core file is left behind.
    auto run = run_command({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" 2>&1", installer_program().string()},
                           std::chrono::seconds(20), environment);

    bool succeeded = run.status.exit_code.has_value() && *run.status.exit_code == 0;
    EXPECT_FALSE(succeeded) << "the program ended with 0; it printed: " << run.output;
    EXPECT_TRUE(run.status.exit_code.has_value() || run.status.signal.has_value()) << "the program did not end";
    EXPECT_NE(run.output.find("Failed to setup app: "), std::string::npos) << run.output;
    if (GetParam().display != nullptr) EXPECT_NE(run.output.find(GetParam().display), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Display, WithoutUsableDisplay,
                         ::testing::Values(DisplayCase{"none", nullptr}, DisplayCase{"unreachable", ":9999"}),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexu::testing

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

extern char** environ;

namespace {

// The probe's first instance starts a second one and ends at once. The pipe reaches its end only when every
// holder of its writing end is gone, so reading to the end waits for both instances and for nothing else.
TEST(ProgramInstance, StartsTheSameProgramAnewAndOutlivesTheOldOne) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string variable = "VEXU_PROBE_FD=" + std::to_string(fds[1]);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("VEXU_PROBE_", 0) != 0) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);

    std::string probe = VEXU_RESTART_PROBE;
    char* argv[] = {probe.data(), nullptr};
    pid_t first = 0;
    ASSERT_EQ(posix_spawn(&first, probe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    close(fds[1]);

    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    std::istringstream lines(output);
    std::string first_word, second_word;
    pid_t first_pid = 0, second_pid = 0;
    lines >> first_word >> first_pid >> second_word >> second_pid;
    EXPECT_EQ(first_word + " " + second_word, "first second") << output;
    EXPECT_EQ(first_pid, first);
    EXPECT_NE(second_pid, 0);
    EXPECT_NE(second_pid, first_pid);
}

}  // namespace

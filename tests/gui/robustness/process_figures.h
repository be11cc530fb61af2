#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_home.h"

namespace vexu::testing {

// The resident memory of process `pid` in KiB (VmRSS), or 0 when it cannot be read.
std::uint64_t resident_kib(int pid);
// What stays of the resident memory of process `pid`, in KiB: the least of five readings over a second, so that
// what is still passing through does not count.
std::uint64_t lasting_resident_kib(int pid);
// The most resident memory process `pid` has had so far, in KiB (VmHWM), or 0 when it cannot be read.
std::uint64_t peak_resident_kib(int pid);

// The web processes that render pages for program `pid`: its descendants whose command line names
// WebKitWebProcess.
std::vector<int> web_processes_of(int pid);

// A program of the test's own in `home` that starts `program` with its error output appended to `errors`, so
// that a test reads what the program said there; it keeps the program's process id.
std::filesystem::path with_errors_to(const TestHome& home, const std::filesystem::path& program,
                                     const std::filesystem::path& errors);

std::string read_text(const std::filesystem::path& path);

}  // namespace vexu::testing

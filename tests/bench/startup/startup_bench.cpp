// Start-up benchmark: the time from starting a program to the first script of its page running, and to the
// first frame of its page drawn with content, for the program's test twin (the real start-up code, window and
// page) and, in the same run, for a minimal WebKitGTK program that shows a static page from a custom scheme in
// the same kind of window. Prints the medians and their ratios. Usage: vexu_startup_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/bench/first_frame.h"
#include "tests/bench/first_script.h"
#include "tests/gui/support/harness.h"

namespace {

using namespace vexu::testing;

struct StartTimes {
    double first_script_ms;
    double first_frame_ms;
};

std::optional<StartTimes> measure(const std::filesystem::path& program) {
    TestHome home;
    HarnessOptions options;
    options.program = program;
    double started = epoch_ms();
    Harness harness(home, options);
    if (!harness.wait_for_page(std::chrono::seconds(30))) return std::nullopt;
    auto script = harness.eval(kFirstScriptMark);
    auto frame = harness.eval(kFirstFrameMark);
    harness.close();
    if (!script || !script->is_number() || !frame || !frame->is_number()) return std::nullopt;
    return StartTimes{script->get<double>() - started, frame->get<double>() - started};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    std::vector<double> program_script, program_frame, reference_script, reference_frame;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits both alike.
        auto p = measure(harness_program());
        auto r = measure(VEXU_STARTUP_REFERENCE);
        if (!p || !r) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        program_script.push_back(p->first_script_ms);
        program_frame.push_back(p->first_frame_ms);
        reference_script.push_back(r->first_script_ms);
        reference_frame.push_back(r->first_frame_ms);
    }
    std::printf("start-up, median of %d runs    first page script   first frame drawn\n", runs);
    double ps = median(program_script), pf = median(program_frame);
    double rs = median(reference_script), rf = median(reference_frame);
    std::printf("  installer                  %12.1f ms %15.1f ms\n", ps, pf);
    std::printf("  reference                  %12.1f ms %15.1f ms\n", rs, rf);
    std::printf("  ratio (target at most 1.10) %11.3f %18.3f\n", ps / rs, pf / rf);
    return 0;
}

// Start-up benchmark: the time from starting a program to the first script of its page running, for the
// program's test twin (the real start-up code, window and page) and, in the same run, for a minimal WebKitGTK
// program that shows a static page from a custom scheme in the same kind of window. Prints the medians and
// their ratio. Usage: vexu_startup_bench [RUNS]
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "tests/bench/first_script.h"
#include "tests/gui/support/harness.h"

namespace {

using namespace vexu::testing;

std::optional<double> measure(const std::filesystem::path& program) {
    TestHome home;
    HarnessOptions options;
    options.program = program;
    double started = epoch_ms();
    Harness harness(home, options);
    if (!harness.wait_for_page(std::chrono::seconds(30))) return std::nullopt;
    auto mark = harness.eval(kFirstScriptMark);
    harness.close();
    if (!mark || !mark->is_number()) return std::nullopt;
    return mark->get<double>() - started;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    std::vector<double> program, reference;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits both alike.
        auto p = measure(harness_program());
        auto r = measure(VEXU_STARTUP_REFERENCE);
        if (!p || !r) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        program.push_back(*p);
        reference.push_back(*r);
    }
    double mp = median(program), mr = median(reference);
    std::printf("start-up to first page script, median of %d runs\n", runs);
    std::printf("  installer  %8.1f ms\n  reference  %8.1f ms\n  ratio      %8.3f\n", mp, mr, mp / mr);
    return 0;
}

// Start-up benchmark: the time from starting a program to the first script of its page running, and to the
// first frame of its page drawn with content, for the program's test twin (the real start-up code, window and
// page) and, in the same run, for a minimal WebKitGTK program that shows a static page from a custom scheme in
// the same kind of window. Prints the medians and their ratios. Then the twin with and without a tag side by side,
// against the runs' spread, and what the program's read of its own file for a signature's tag costs by itself.
// Usage: vexu_startup_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/attribution.h"
#include "platform/signature_tag.h"
#include "tests/bench/first_frame.h"
#include "tests/bench/first_script.h"
#include "tests/gui/support/harness.h"
#include "tests/support/child_process.h"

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

// The run-to-run spread: the distance between the first and the third quartile of the runs.
double spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)]; };
    return at(0.75) - at(0.25);
}

// The median time of one call of `read`, in microseconds, over ten blocks of 200 calls.
template <class Read>
double read_us(Read read) {
    std::vector<double> blocks;
    for (int block = 0; block < 10; ++block) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) read();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        blocks.push_back(took.count() / 200);
    }
    return median(blocks);
}

// A signed Windows program with a tag, written to `folder`: the signing fixture good.exe when ctest has made the
// fixtures in the build folder, tagged here.
std::optional<std::filesystem::path> tagged_signed_program(const std::filesystem::path& folder) {
    std::ifstream in(std::filesystem::path(VEXU_SIGNING_FIXTURES_DIR) / "good.exe", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tagged = vexu::platform::retag_signed_program(program, "campaign=BENCH&source=example.org");
    if (!tagged) return std::nullopt;
    std::filesystem::path file = folder / "tagged.exe";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tagged->data()), std::streamsize(tagged->size()));
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    // The twin re-tagged with another text. A Linux program carries no signature, so its text is in its slot and its
    // start reads its own file's headers and finds no tag, as the untagged twin's does.
    TestHome scratch;
    const std::filesystem::path tagged = scratch.root() / "tagged-twin";
    CommandOutput retagged =
        run_command({VEXU_RETAG_PROGRAM, "--output", tagged.string(), harness_program().string(), "campaign=BENCH"});
    if (retagged.status.exit_code != 0) {
        std::fprintf(stderr, "cannot re-tag the twin: %s\n", retagged.output.c_str());
        return 1;
    }

    std::vector<double> program_script, program_frame, reference_script, reference_frame, tagged_script, tagged_frame;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits all alike.
        auto p = measure(harness_program());
        auto r = measure(VEXU_STARTUP_REFERENCE);
        auto t = measure(tagged);
        if (!p || !r || !t) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        program_script.push_back(p->first_script_ms);
        program_frame.push_back(p->first_frame_ms);
        reference_script.push_back(r->first_script_ms);
        reference_frame.push_back(r->first_frame_ms);
        tagged_script.push_back(t->first_script_ms);
        tagged_frame.push_back(t->first_frame_ms);
    }
    std::printf("start-up, median of %d runs    first page script   first frame drawn\n", runs);
    double ps = median(program_script), pf = median(program_frame);
    double rs = median(reference_script), rf = median(reference_frame);
    double ts = median(tagged_script), tf = median(tagged_frame);
    std::printf("  installer                  %12.1f ms %15.1f ms\n", ps, pf);
    std::printf("  reference                  %12.1f ms %15.1f ms\n", rs, rf);
    std::printf("  ratio (target at most 1.10) %11.3f %18.3f\n", ps / rs, pf / rf);
    std::printf("\nwith and without a tag\n");
    std::printf("  installer re-tagged        %12.1f ms %15.1f ms\n", ts, tf);
    std::printf("  difference                 %+12.1f ms %+15.1f ms\n", ts - ps, tf - pf);
    std::printf("  run-to-run spread (IQR)    %12.1f ms %15.1f ms\n", spread(program_script), spread(program_frame));

    // What the start adds by reading its own file, by itself: the attribution text as the program takes it, from
    // this program's own file (an ELF file, which has no tag), and the tag read from a tagged signed program.
    std::printf("\nthe own-file read, median of one call        time    of the first frame\n");
    double own = read_us([] { (void)vexu::host::read_attribution_text(); });
    std::printf("  attribution text, own (ELF) file  %10.1f us %16.5f%%\n", own, own / 10 / pf);
    if (auto signed_program = tagged_signed_program(scratch.root())) {
        double tag = read_us([&] { (void)vexu::platform::read_signature_tag(*signed_program); });
        std::printf("  tag of a tagged signed program    %10.1f us %16.5f%%\n", tag, tag / 10 / pf);
    } else {
        std::printf(
            "  tag of a tagged signed program: no signing fixtures (ctest -R '^signing_fixtures$' makes them)\n");
    }
    return 0;
}

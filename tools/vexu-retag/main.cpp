/*
 * Turns the command line into a RetagRequest, passes it to retag and gives the exit code: 0 for
 * success or help, 1 when retag fails, 2 for wrong usage. Options and positional arguments may be
 * mixed, so the positional ones are collected first and counted only when the whole line is read.
 */
#include "tools/vexu-retag/main.h"

#include <iostream>
#include <string_view>
#include <vector>

#include "base/utf8_path.h"
#include "tools/vexu-retag/retag.h"

namespace vexu::tools {
namespace {

constexpr int kRefused = 1;
constexpr int kUsage = 2;

void print_usage(std::ostream& out) {
    out << "usage: vexu-retag [--output COPY] PROGRAM TEXT\n"
           "       vexu-retag [--output COPY] --clear PROGRAM\n"
           "Writes TEXT (UTF-8, at most 74 bytes) into the finished program PROGRAM, or into a copy of it written\n"
           "to COPY: into its attribution slot, or, when PROGRAM is signed, into the part of its signature that\n"
           "the signature does not cover, so that it still verifies. --clear removes the text from a signed\n"
           "program's signature, which leaves its slot's text as the program's.\n";
}

}  // namespace

int retag_main(const std::vector<std::string>& arguments) {
    RetagRequest request;
    bool clear = false;
    // The views point into the caller's arguments, which outlive them.
    std::vector<std::string_view> positional;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view arg = arguments[i];
        // An empty argument counts as positional, so TEXT may be empty; a TEXT that begins with a
        // dash has to follow "--".
        if (options_ended || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help" || arg == "-h") {
            print_usage(std::cout);
            return 0;
        } else if (arg == "--clear") {
            clear = true;
        } else if (arg == "--output" && i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like; a trailing --output without one ends
            // as an unknown option.
            request.output = utf8_path(arguments[++i]);
        } else if (arg.starts_with("--output=") && arg.size() > 9) {
            // The prefix "--output=" is 9 characters long, so the path starts at index 9.
            request.output = utf8_path(arg.substr(9));
        } else {
            std::cerr << "vexu-retag: unknown option " << arg << "\n";
            print_usage(std::cerr);
            return kUsage;
        }
    }
    if (positional.size() != (clear ? 1 : 2)) {
        print_usage(std::cerr);
        return kUsage;
    }
    request.program = utf8_path(positional[0]);
    // With --clear the text stays unset, which retag tells apart from an empty text.
    if (!clear) request.text = std::string(positional[1]);

    if (auto done = retag(request); !done) {
        std::cerr << "vexu-retag: " << done.error().message << "\n";
        return kRefused;
    }
    return 0;
}

}  // namespace vexu::tools

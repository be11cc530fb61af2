// Resolves the capability and the permission manifests into the source of the compiled-in access table.
// Usage: vexu-acl-resolve OUTPUT.cpp --capability FILE... --manifest FILE...
#include <fstream>
#include <iostream>

#include "commands/acl/resolver/resolve.h"

namespace {

using vexu::commands::acl::resolver::Json;

// Prints the message and gives the exit status; it does not end the program, so callers must
// return its result.
int fail(const std::string& message) {
    std::cerr << "vexu-acl-resolve: " << message << "\n";
    return 1;
}

}  // namespace

// Reads all the JSON first, then resolves it, and opens the output last, so bad input leaves an
// existing output file untouched.
int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: vexu-acl-resolve OUTPUT.cpp --capability FILE... --manifest FILE...");
    std::vector<Json> capabilities, manifests;
    // The list that file names go to. An option switches it for every file up to the next option,
    // so options may be repeated.
    std::vector<Json>* target = nullptr;
    try {
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--capability") {
                target = &capabilities;
                continue;
            }
            if (arg == "--manifest") {
                target = &manifests;
                continue;
            }
            if (target == nullptr) return fail("a file before --capability or --manifest: " + arg);
            std::ifstream in(arg);
            if (!in) return fail("cannot read " + arg);
            target->push_back(Json::parse(in));
        }
    } catch (const Json::exception& error) {
        return fail(error.what());
    }

    std::string source;
    try {
        auto table = vexu::commands::acl::resolver::resolve(manifests, capabilities);
        if (!table) return fail(table.error().message);
        // Builds the whole source in memory before any file is opened.
        source = vexu::commands::acl::resolver::emit_source(*table);
    } catch (const Json::exception& error) {
        // Well-formed JSON can still have the wrong shape: a missing required key or a value of
        // another type throws while it is being resolved.
        return fail(std::string("malformed manifest or capability: ") + error.what());
    }

    // Lies beside the output, so the rename stays within one directory.
    std::string temporary = std::string(argv[1]) + ".tmp";
    {
        // Binary mode keeps the line endings as they were generated on every system.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out) return fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), argv[1]) != 0) return fail(std::string("cannot write ") + argv[1]);
    return 0;
}

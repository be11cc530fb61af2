#pragma once

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace vexu::testing {

struct UpdateServerOptions {
    std::filesystem::path program;   // the built vexu-update-server
    std::string host;                // the update host its certificate is for
    std::filesystem::path fixtures;  // holds server.pem and server.key
    std::filesystem::path setup;     // the file it serves
    std::string answer = "file";     // file, slow, 404, late-404, cut or endless-404
};

// The local update server in a child process of its own, stopped when the object goes. It prints its proxy's
// address once it listens; proxy() is empty when it did not start.
class UpdateServerProcess {
public:
    explicit UpdateServerProcess(const UpdateServerOptions& options);
    const std::string& proxy() const { return proxy_; }

private:
    ChildProcess child_;
    std::string proxy_;
};

}  // namespace vexu::testing

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/net/test_ca.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_home.h"

// What the download tests share: a test CA trusted by the client, an own temporary folder, and an environment
// without proxy variables unless a test sets them.
namespace vexu::commands::upload::testing {

namespace net = vexu::testing::net;

inline net::TestCa& test_ca() {
    static net::TestCa ca;
    return ca;
}

// Clears the proxy variables for a test and puts the old values back afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment() {
        for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                 "NO_PROXY", "no_proxy", "REQUEST_METHOD"})
            saved_.push_back(std::make_unique<vexu::testing::ScopedVariable>(name, std::nullopt));
    }
    // The old value of `name` comes back when the environment goes.
    void set(const char* name, const std::string& value) { vexu::testing::set_variable(name, value); }

private:
    std::vector<std::unique_ptr<vexu::testing::ScopedVariable>> saved_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Bytes that differ from piece to piece, so that a misplaced piece shows.
inline std::string pattern_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

}  // namespace vexu::commands::upload::testing

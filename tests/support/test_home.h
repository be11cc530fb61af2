#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexu::testing {

// A temporary home for one test: HOME, the XDG folders and TMPDIR all point below one fresh folder, which is
// removed again with everything in it.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data() const { return root_ / "data"; }        // XDG_DATA_HOME
    std::filesystem::path config() const { return root_ / "config"; }    // XDG_CONFIG_HOME
    std::filesystem::path cache() const { return root_ / "cache"; }      // XDG_CACHE_HOME
    std::filesystem::path runtime() const { return root_ / "runtime"; }  // XDG_RUNTIME_DIR
    std::filesystem::path tmp() const { return root_ / "tmp"; }          // TMPDIR

    // The current environment with the folders above put in place, plus `extra` ("NAME=value"), which wins.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

private:
    std::filesystem::path root_;
};

}  // namespace vexu::testing

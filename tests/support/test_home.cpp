#include "tests/support/test_home.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
extern char** environ;
#endif

namespace vexu::testing {

namespace {

// A new folder of this process's own below the temporary folder.
std::filesystem::path make_root() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    // The C runtime has no mkdtemp; a random name that no folder holds yet serves, since the creation reports a
    // name that is taken.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path root = base / ("vexu-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(root)) return root;
    }
    throw std::runtime_error("no fresh temporary folder");
#else
    std::string pattern = (base / "vexu-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
#endif
}

}  // namespace

TestHome::TestHome() {
    root_ = make_root();
    for (const auto& folder : {home(), data(), config(), cache(), runtime(), tmp()})
        std::filesystem::create_directories(folder);
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

TestHome::~TestHome() {
    std::error_code error;
    // Tests may leave folders without write permission behind; give them back so that the tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(root_, error);
}

std::vector<std::string> TestHome::environment(const std::vector<std::string>& extra) const {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    values["HOME"] = home().string();
    values["XDG_DATA_HOME"] = data().string();
    values["XDG_CONFIG_HOME"] = config().string();
    values["XDG_CACHE_HOME"] = cache().string();
    values["XDG_RUNTIME_DIR"] = runtime().string();
    values["TMPDIR"] = tmp().string();
    // The web view's helper processes may outlive the program for a moment; without a shader cache they
    // write nothing into a home that the test is already removing.
    values["MESA_SHADER_CACHE_DISABLE"] = "true";
    for (const auto& text : extra) {
        auto eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : values) result.push_back(name + "=" + value);
    return result;
}

}  // namespace vexu::testing

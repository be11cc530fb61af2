#pragma once

#include <memory>
#include <string>

namespace vexu::platform::testing {

// A key under HKEY_CURRENT_USER that one test has to itself and that is gone again when the test ends, so that
// tests running side by side never see one another's values.
class RegistryPlace {
public:
    RegistryPlace();
    ~RegistryPlace();
    RegistryPlace(const RegistryPlace&) = delete;
    RegistryPlace& operator=(const RegistryPlace&) = delete;

    // The key's path below the root, components separated by '\'.
    const std::string& subkey() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vexu::platform::testing

#include "registry_place.h"

#include <windows.h>

#include <random>

namespace vexu::platform::testing {

// The user's registry is one for every test of the run, so each test takes a key of a random name below one
// parent and deletes it with everything in it.
struct RegistryPlace::State {
    std::string subkey;
};

RegistryPlace::RegistryPlace() : state_(std::make_unique<State>()) {
    std::random_device random;
    state_->subkey = "Software\\Vexu-tests\\" + std::to_string(random()) + "-" + std::to_string(random());
}

RegistryPlace::~RegistryPlace() {
    std::wstring subkey(state_->subkey.begin(), state_->subkey.end());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
}

const std::string& RegistryPlace::subkey() const { return state_->subkey; }

}  // namespace vexu::platform::testing

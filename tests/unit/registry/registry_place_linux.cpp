#include "registry_place.h"

#include "tests/support/scoped_variable.h"
#include "tests/support/test_home.h"

namespace vexu::platform::testing {

// The store is a folder of the user's configuration folder, which points into a fresh home of the test's own.
struct RegistryPlace::State {
    vexu::testing::TestHome home;
    vexu::testing::ScopedVariable home_variable{"HOME", home.home().string()};
    vexu::testing::ScopedVariable config_variable{"XDG_CONFIG_HOME", home.config().string()};
    std::string subkey = "Software\\Vexu";
};

RegistryPlace::RegistryPlace() : state_(std::make_unique<State>()) {}
RegistryPlace::~RegistryPlace() = default;
const std::string& RegistryPlace::subkey() const { return state_->subkey; }

}  // namespace vexu::platform::testing

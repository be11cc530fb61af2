/*
 * Wraps the registry calls of the system's back end in an owning key object with readable failure
 * texts. Opening a key builds its full name once, and later reads and writes quote that name when
 * they fail. Both check the state pointer first, since closing or moving from a key leaves it
 * empty.
 */
#include "platform/registry.h"

#include <string>

#include "platform/os_error.h"
#include "platform/registry_system.h"

namespace vexu::platform {
namespace {

std::string named_value(std::string_view value, const std::string& key) {
    return "the value `" + std::string(value) + "` of the registry key `" + key + "`";
}

}  // namespace

std::string_view system::registry_root_name(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    }
    // Reached only by a value that is no enumerator.
    return {};
}

Result<RegistryKey> RegistryKey::create_or_open(RegistryRoot root, std::string_view subkey,
                                                const CreateKeyOptions& options) {
    // With the subkey `Software\App` this gives `HKEY_CURRENT_USER\Software\App`.
    std::string name = std::string(system::registry_root_name(root)) + "\\" + std::string(subkey);
    auto state = system::open_key(root, subkey, options);
    if (!state) return failure_of("cannot open the registry key `" + name + "`", state.error().message);
    return RegistryKey(std::move(name), std::move(state).value());
}

RegistryKey::RegistryKey(std::string name, StatePointer state) : name_(std::move(name)), state_(std::move(state)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
// Assigning over an open key releases that key through its deleter.
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() { close(); }

// Resetting leaves the pointer null, so the destructor's second close finds nothing to free.
void RegistryKey::close() { state_.reset(); }

Result<void> RegistryKey::set_value(std::string_view name, RegistryValueType type, std::span<const std::uint8_t> data) {
    const std::string what = "cannot set " + named_value(name, name_);
    // Must come before `*state_`, which may not be dereferenced when null; `name_` outlives
    // close(), so the text can still name the key.
    if (!state_) return failure_of(what, "the key is closed");
    return failing_as(what, system::set_value(*state_, name, type, data));
}

Result<RegistryValue> RegistryKey::read_value(std::string_view name) const {
    const std::string what = "cannot read " + named_value(name, name_);
    if (!state_) return failure_of(what, "the key is closed");
    return failing_as(what, system::read_value(*state_, name));
}

}  // namespace vexu::platform

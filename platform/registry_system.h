#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "platform/registry.h"

// What each system's back end gives the registry key that both share (platform/registry.cpp). Only the platform
// layer uses it.
namespace vexu::platform::system {

// The root's name as the system writes it, "HKEY_CURRENT_USER".
std::string_view registry_root_name(RegistryRoot root);

Result<RegistryKey::StatePointer> open_key(RegistryRoot root, std::string_view subkey, const CreateKeyOptions& options);
Result<void> set_value(RegistryKey::State& key, std::string_view name, RegistryValueType type,
                       std::span<const std::uint8_t> data);
Result<RegistryValue> read_value(const RegistryKey::State& key, std::string_view name);

}  // namespace vexu::platform::system

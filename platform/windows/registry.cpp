/*
 * Opens registry keys and writes and reads their values through the Windows registry API. Opening
 * a key yields an owning pointer to its state, whose handle the other calls use until the deleter
 * destroys the state and so closes the key. Value types are translated through one table in both
 * directions, and a failed system call comes back as an error made from its status code.
 */
#include "platform/registry_system.h"

#include <windows.h>

#include <array>

#include "platform/os_error.h"
#include "platform/windows/wide.h"

namespace vexu::platform {

struct RegistryKey::State {
    HKEY key = nullptr;

    ~State() { ::RegCloseKey(key); }
};

namespace {

struct TypeCode {
    RegistryValueType type;
    DWORD code;
};

constexpr std::array<TypeCode, 6> kTypeCodes{{
    {RegistryValueType::String, REG_SZ},
    {RegistryValueType::ExpandString, REG_EXPAND_SZ},
    {RegistryValueType::Binary, REG_BINARY},
    {RegistryValueType::Dword, REG_DWORD},
    {RegistryValueType::MultiString, REG_MULTI_SZ},
    {RegistryValueType::Qword, REG_QWORD},
}};

// Registry calls return their error code instead of setting the thread's last error, so the
// returned status has to be passed in here.
Error os_failure(LSTATUS code) { return make_error(os_error_text(static_cast<int>(code))); }

HKEY root_key(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    }
    return nullptr;
}

REGSAM desired_access(KeyAccess access) { return access == KeyAccess::All ? KEY_ALL_ACCESS : KEY_READ; }

}  // namespace

void RegistryKey::StateDeleter::operator()(State* state) const { delete state; }

Result<RegistryKey::StatePointer> system::open_key(RegistryRoot root, std::string_view subkey,
                                                   const CreateKeyOptions& options) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key if it exists and creates it, with any missing parents, if it does not.
    const LSTATUS status =
        ::RegCreateKeyExW(root_key(root), windows::to_wide(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          desired_access(options.access), nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) return os_failure(status);
    // The state is made only after success, so its destructor never closes a key that was not
    // opened.
    RegistryKey::StatePointer state(new RegistryKey::State);
    state->key = key;
    return state;
}

Result<void> system::set_value(RegistryKey::State& key, std::string_view name, RegistryValueType type,
                               std::span<const std::uint8_t> data) {
    DWORD code = REG_NONE;
    for (const auto& entry : kTypeCodes)
        if (entry.type == type) code = entry.code;
    // The system stores the bytes as given: a string's terminator is the caller's, and counts in its size.
    const LSTATUS status = ::RegSetValueExW(key.key, windows::to_wide(name).c_str(), 0, code, data.data(),
                                            static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return os_failure(status);
    return {};
}

Result<RegistryValue> system::read_value(const RegistryKey::State& key, std::string_view name) {
    const std::wstring value_name = windows::to_wide(name);
    std::vector<std::uint8_t> data(64);
    DWORD code = REG_NONE;
    while (true) {
        // Set anew on each pass, since the call overwrites it: a 100-byte value fails the first
        // try with size 100, and the second try has room for it.
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegQueryValueExW(key.key, value_name.c_str(), nullptr, &code, data.data(), &size);
        // Another writer may make the value longer between a call that gives the size and the next one.
        if (status == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS) return os_failure(status);
        // Cuts the buffer to the bytes received, so a REG_DWORD leaves 4 of the initial 64.
        data.resize(size);
        break;
    }
    for (const auto& entry : kTypeCodes)
        if (entry.code == code) return RegistryValue{entry.type, std::move(data)};
    return os_failure(ERROR_UNSUPPORTED_TYPE);
}

}  // namespace vexu::platform

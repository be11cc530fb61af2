#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vexu::platform {

// The predefined roots a key can be opened under. A root is never opened or closed by the program itself.
enum class RegistryRoot {
    CurrentUser,
};

// What becomes of a key's contents when the system restarts.
enum class KeyPersistence {
    // Kept on disk across restarts.
    NonVolatile,
};

// The rights a key is opened with. A key the user may not change cannot be opened for writing.
enum class KeyAccess {
    Read,
    All,
};

struct CreateKeyOptions {
    KeyPersistence persistence = KeyPersistence::NonVolatile;
    KeyAccess access = KeyAccess::All;
};

// The kinds of data a value holds. The bytes of each kind are laid out as the system stores them: a String is
// UTF-16LE code units ending in a zero unit, a Dword is four little-endian bytes.
enum class RegistryValueType {
    String,
    ExpandString,
    Binary,
    Dword,
    MultiString,
    Qword,
};

struct RegistryValue {
    RegistryValueType type;
    std::vector<std::uint8_t> data;
};

// An open key. Closing it (by close() or by destruction) releases it on every path; it is never shared.
class RegistryKey {
public:
    // Opens the key at `subkey` (components separated by '\') under `root`, creating it and any missing parent
    // when needed.
    static Result<RegistryKey> create_or_open(RegistryRoot root, std::string_view subkey,
                                              const CreateKeyOptions& options = {});

    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    // Replaces the value `name` with `data` of `type`, so that a reader sees either the old value whole or the new
    // one whole. Other values under the key are left alone.
    Result<void> set_value(std::string_view name, RegistryValueType type, std::span<const std::uint8_t> data);

    Result<RegistryValue> read_value(std::string_view name) const;

    // Releases the key; later calls on it fail. Closing twice does nothing.
    void close();

    // What the system holds of an open key; each back end frees its own kind.
    struct State;
    struct StateDeleter {
        void operator()(State* state) const;
    };
    using StatePointer = std::unique_ptr<State, StateDeleter>;

private:
    RegistryKey(std::string name, StatePointer state);

    std::string name_;  // the key's full name, root first, for the failure texts
    StatePointer state_;
};

}  // namespace vexu::platform

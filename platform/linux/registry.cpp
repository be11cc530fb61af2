#include "platform/registry_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/replace_file.h"

namespace vexu::platform {

// A key is a folder below the user's configuration folder; each value is a file in it named after the value. The
// file starts with the type's name on a line of its own, followed by the data bytes exactly as given.
struct RegistryKey::State {
    std::filesystem::path folder;
    KeyAccess access;
};

namespace {

struct TypeName {
    RegistryValueType type;
    std::string_view name;
};

constexpr std::array<TypeName, 6> kTypeNames{{
    {RegistryValueType::String, "REG_SZ"},
    {RegistryValueType::ExpandString, "REG_EXPAND_SZ"},
    {RegistryValueType::Binary, "REG_BINARY"},
    {RegistryValueType::Dword, "REG_DWORD"},
    {RegistryValueType::MultiString, "REG_MULTI_SZ"},
    {RegistryValueType::Qword, "REG_QWORD"},
}};

Error os_failure(int code) { return make_error(os_error_text(code)); }

// Key and value names become file names, so a name must not step out of its folder or name a folder itself.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<std::filesystem::path> key_folder(RegistryRoot root, std::string_view subkey) {
    auto config = VEXU_TRY(known_folder(KnownFolder::RoamingAppData));
    std::filesystem::path folder = config / "registry" / system::registry_root_name(root);
    while (true) {
        auto end = subkey.find('\\');
        std::string_view component = subkey.substr(0, end);
        if (!is_plain_name(component)) return os_failure(EINVAL);
        folder /= component;
        if (end == std::string_view::npos) break;
        subkey.remove_prefix(end + 1);
    }
    return folder;
}

// Creates each missing folder on the way, private to the user as the rest of the user's registry is.
Result<void> make_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return os_failure(errno);
    if (!S_ISDIR(info.st_mode)) return os_failure(ENOTDIR);
    return {};
}

std::string_view type_name(RegistryValueType type) {
    for (const auto& entry : kTypeNames)
        if (entry.type == type) return entry.name;
    return {};
}

Result<RegistryValue> parse_value(const std::vector<std::uint8_t>& file) {
    auto newline = std::find(file.begin(), file.end(), std::uint8_t{'\n'});
    if (newline == file.end()) return os_failure(EILSEQ);
    std::string_view name(reinterpret_cast<const char*>(file.data()), static_cast<std::size_t>(newline - file.begin()));
    for (const auto& entry : kTypeNames)
        if (entry.name == name) return RegistryValue{entry.type, std::vector<std::uint8_t>(newline + 1, file.end())};
    return os_failure(EILSEQ);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return os_failure(errno);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> buffer{};
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return os_failure(code);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

void RegistryKey::StateDeleter::operator()(State* state) const { delete state; }

Result<RegistryKey::StatePointer> system::open_key(RegistryRoot root, std::string_view subkey,
                                                   const CreateKeyOptions& options) {
    auto folder = VEXU_TRY(key_folder(root, subkey));
    VEXU_TRY(make_folders(folder));
    // A key opened with every right must be one the user may change, as the system refuses such a key otherwise.
    int wanted = options.access == KeyAccess::All ? (R_OK | W_OK | X_OK) : (R_OK | X_OK);
    if (::access(folder.c_str(), wanted) != 0) return os_failure(errno);
    return RegistryKey::StatePointer(new RegistryKey::State{std::move(folder), options.access});
}

Result<void> system::set_value(RegistryKey::State& key, std::string_view name, RegistryValueType type,
                               std::span<const std::uint8_t> data) {
    if (key.access != KeyAccess::All) return os_failure(EACCES);
    if (!is_plain_name(name)) return os_failure(EINVAL);
    std::string_view header = type_name(type);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.push_back('\n');
    file.insert(file.end(), data.begin(), data.end());
    return replace_file(key.folder / name, file,
                        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

Result<RegistryValue> system::read_value(const RegistryKey::State& key, std::string_view name) {
    if (!is_plain_name(name)) return os_failure(EINVAL);
    auto file = VEXU_TRY(read_whole_file(key.folder / name));
    return parse_value(file);
}

}  // namespace vexu::platform

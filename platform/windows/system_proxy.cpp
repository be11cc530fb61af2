#include "platform/system_proxy.h"

#include <windows.h>

#include "platform/windows/rules/internet_settings.h"
#include "platform/windows/wide.h"

namespace vexu::platform {
namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct Key {
    HKEY key = nullptr;
    ~Key() {
        if (key != nullptr) ::RegCloseKey(key);
    }
};

bool read_dword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD size = sizeof value;
    return ::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

// A missing or unreadable value reads as empty, which names no proxy and no exemption.
std::string read_text(HKEY key, const wchar_t* name) {
    std::wstring text;
    // The value may grow between the call that measures it and the one that reads it; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        DWORD size = 0;
        if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        LSTATUS status = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return {};
        // The size counts the terminating zero, which the text does not hold.
        text.resize(size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return windows::from_wide(text);
    }
    return {};
}

}  // namespace

// The values are read anew for every request, so each hop of a redirect chain goes by the settings of its moment.
std::optional<std::string> system_proxy(const ProxyDestination& destination) {
    Key settings_key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE, &settings_key.key) != ERROR_SUCCESS)
        return std::nullopt;
    windows::InternetSettings settings;
    DWORD enable = 0;
    settings.proxy_enable = read_dword(settings_key.key, L"ProxyEnable", enable) && enable != 0;
    if (!settings.proxy_enable) return std::nullopt;
    settings.proxy_server = read_text(settings_key.key, L"ProxyServer");
    settings.proxy_override = read_text(settings_key.key, L"ProxyOverride");
    return windows::internet_settings_proxy(settings, destination);
}

}  // namespace vexu::platform

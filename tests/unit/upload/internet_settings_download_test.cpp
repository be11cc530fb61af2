// Downloads that take their proxy from the current user's Internet Settings in the registry, which the test
// changes for its own time only, and the environment's variables, which come first.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/net/connect_proxy.h"
#include "tests/unit/upload/download_fixture.h"

namespace vexu::commands::upload {
namespace {

using namespace testing;

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The proxy values of the user's Internet Settings, emptied for one test and put back as they were afterwards.
class InternetSettingsValues {
public:
    InternetSettingsValues() {
        LSTATUS opened = ::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0,
                                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
        if (opened != ERROR_SUCCESS) {
            ADD_FAILURE() << "the Internet Settings key cannot be opened: " << opened;
            key_ = nullptr;
            return;
        }
        for (const wchar_t* name : kNames) {
            Saved saved;
            saved.name = name;
            DWORD size = 0;
            if (::RegQueryValueExW(key_, name, nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
                saved.data.resize(size);
                saved.present =
                    ::RegQueryValueExW(key_, name, nullptr, &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
                saved.data.resize(size);
            }
            saved_.push_back(std::move(saved));
            ::RegDeleteValueW(key_, name);
        }
    }
    ~InternetSettingsValues() {
        if (key_ == nullptr) return;
        for (const Saved& saved : saved_) {
            if (saved.present)
                ::RegSetValueExW(key_, saved.name.c_str(), 0, saved.type, saved.data.data(),
                                 static_cast<DWORD>(saved.data.size()));
            else
                ::RegDeleteValueW(key_, saved.name.c_str());
        }
        ::RegCloseKey(key_);
    }
    InternetSettingsValues(const InternetSettingsValues&) = delete;
    InternetSettingsValues& operator=(const InternetSettingsValues&) = delete;

    void set_enable(DWORD enable) {
        ASSERT_EQ(
            ::RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable),
            ERROR_SUCCESS);
    }
    void set_text(const wchar_t* name, const std::string& text) {
        std::wstring value = wide(text);
        ASSERT_EQ(::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    static constexpr const wchar_t* kNames[] = {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"};
    struct Saved {
        std::wstring name;
        bool present = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

// Which way a download went.
enum class Way { Direct, SettingsProxy, EnvironmentProxy };

struct SettingsCase {
    const char* name;
    DWORD enable;
    std::string server;  // "@" stands for the settings' proxy, "127.0.0.1:" + its port
    std::string override_list;
    std::optional<std::pair<const char*, std::string>> variable;  // "@" stands for the environment's proxy's URL
    bool to_update_host;  // else to the server's own address, which only a direct connection reaches
    Way way;
    friend void PrintTo(const SettingsCase& test, std::ostream* out) { *out << test.name; }
};

class InternetSettingsDownload : public DownloadTest, public ::testing::WithParamInterface<SettingsCase> {
protected:
    // Both proxies send "update.vexu.test" to the test's server and refuse anything else.
    net::ConnectProxy::Route route_ = [this](const std::string& host, int) {
        return host == "update.vexu.test" ? server_.port() : 0;
    };
    net::ConnectProxy settings_proxy_{route_};
    net::ConnectProxy environment_proxy_{route_};
    InternetSettingsValues settings_;
};

std::string replace_at(std::string text, const std::string& with) {
    if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, with);
    return text;
}

TEST_P(InternetSettingsDownload, GoesTheWayTheSettingsAndTheEnvironmentSay) {
    const SettingsCase& param = GetParam();
    server_.get("/browser/latest", net::serve_body("setup"));
    server_.start();
    settings_proxy_.start();
    environment_proxy_.start();
    settings_.set_enable(param.enable);
    settings_.set_text(L"ProxyServer", replace_at(param.server, "127.0.0.1:" + std::to_string(settings_proxy_.port())));
    if (!param.override_list.empty()) settings_.set_text(L"ProxyOverride", param.override_list);
    if (param.variable)
        environment_.set(param.variable->first, replace_at(param.variable->second, environment_proxy_.url()));

    std::string url =
        param.to_update_host ? "https://update.vexu.test/browser/latest?os=win" : server_.url("/browser/latest?os=win");
    auto result = fetch(url);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), "setup");
    const std::vector<std::string> connect{"CONNECT update.vexu.test:443 HTTP/1.1"};
    EXPECT_EQ(settings_proxy_.request_lines(), param.way == Way::SettingsProxy ? connect : std::vector<std::string>{});
    EXPECT_EQ(environment_proxy_.request_lines(),
              param.way == Way::EnvironmentProxy ? connect : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, InternetSettingsDownload,
    ::testing::Values(
        SettingsCase{"OneProxyForEveryScheme", 1, "@", "", std::nullopt, true, Way::SettingsProxy},
        // The http entry names a port nobody listens on, so taking it would fail the download.
        SettingsCase{"EntryForHttps", 1, "http=127.0.0.1:9;https=@", "", std::nullopt, true, Way::SettingsProxy},
        SettingsCase{"OverrideNamesTheHost", 1, "@", "<local>;127.0.0.1", std::nullopt, false, Way::Direct},
        SettingsCase{"OverridePatternTakesTheHost", 1, "@", "*.corp;127.*", std::nullopt, false, Way::Direct},
        // From here on a wrong use of the settings' proxy fails: it refuses any host but the update host.
        SettingsCase{"SwitchedOff", 0, "@", "", std::nullopt, false, Way::Direct},
        SettingsCase{"NoEntryForHttps", 1, "http=@", "", std::nullopt, false, Way::Direct},
        SettingsCase{"EnvironmentProxyComesFirst", 1, "@", "", std::pair{"HTTPS_PROXY", std::string("@")}, true,
                     Way::EnvironmentProxy},
        SettingsCase{"EnvironmentExemptionAloneComesFirst", 1, "@", "",
                     std::pair{"NO_PROXY", std::string("example.invalid")}, false, Way::Direct}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload

// What the user's Internet Settings say about one request: which proxy, or none.
#include "platform/windows/rules/internet_settings.h"

#include <gtest/gtest.h>

namespace vexu::platform::windows {
namespace {

// Checks two functions on plain values, without touching the registry. internet_settings_proxy
// turns the settings and a destination into a proxy URL or nothing, and bypasses_proxy decides
// whether an override list sends a destination direct. Each has its own case type and table, and
// both tables share the destinations and call the function once per row. The first table has only
// a few override rows, to show that a matching list cancels the proxy; the details of matching are
// left to the second.
struct SettingsCase {
    // Becomes part of the GoogleTest test name, so it has to be unique within its table and use
    // only letters, digits and underscores.
    const char* name;
    InternetSettings settings;
    ProxyDestination destination;
    std::optional<std::string> proxy;  // nothing: a direct connection
    // GoogleTest finds this friend through the argument's type and prints the case's name in place
    // of the struct's raw bytes.
    friend void PrintTo(const SettingsCase& test, std::ostream* out) { *out << test.name; }
};

class InternetSettingsProxy : public testing::TestWithParam<SettingsCase> {};

TEST_P(InternetSettingsProxy, NamesTheProxyForTheRequest) {
    // Both sides are compared as optionals, so an empty string returned for "no proxy" would fail
    // where nothing is expected.
    EXPECT_EQ(internet_settings_proxy(GetParam().settings, GetParam().destination), GetParam().proxy);
}

// The scheme picks the entry in a server list, and the port is what an override entry such as
// "update.vexu.test:443" is compared with. Changing any part of this value changes the meaning of
// rows in both tables.
const ProxyDestination kUpdate{"https", "update.vexu.test", 443};
const ProxyDestination kPlain{"http", "update.vexu.test", 80};

// Settings with the proxy switched on; rows that need it switched off spell out the whole struct
// instead.
InternetSettings on(std::string server, std::string override_list = {}) {
    return InternetSettings{true, std::move(server), std::move(override_list)};
}

INSTANTIATE_TEST_SUITE_P(
    Settings, InternetSettingsProxy,
    testing::Values(
        SettingsCase{"one_server_for_every_scheme", on("proxy.corp:8080"), kUpdate, "http://proxy.corp:8080"},
        SettingsCase{"one_server_plain_request", on("proxy.corp:8080"), kPlain, "http://proxy.corp:8080"},
        SettingsCase{"switched_off", {false, "proxy.corp:8080", ""}, kUpdate, std::nullopt},
        SettingsCase{"switched_on_without_a_server", on(""), kUpdate, std::nullopt},
        SettingsCase{"entry_for_the_scheme", on("http=plain.corp:3128;https=secure.corp:3129"), kUpdate,
                     "http://secure.corp:3129"},
        SettingsCase{"entry_for_the_other_scheme", on("http=plain.corp:3128;https=secure.corp:3129"), kPlain,
                     "http://plain.corp:3128"},
        SettingsCase{"scheme_names_ignore_case", on("HTTPS=secure.corp:3129"), kUpdate, "http://secure.corp:3129"},
        // With entries per scheme and none for this one, the request goes direct.
        SettingsCase{"no_entry_for_the_scheme", on("http=plain.corp:3128;ftp=files.corp:21"), kUpdate, std::nullopt},
        SettingsCase{"socks_only", on("socks=socks.corp:1080"), kUpdate, std::nullopt},
        SettingsCase{"entry_for_the_scheme_wins_over_unnamed", on("any.corp:1;https=secure.corp:2"), kUpdate,
                     "http://secure.corp:2"},
        SettingsCase{"unnamed_entry_beside_others", on("http=plain.corp:3128 any.corp:1"), kUpdate,
                     "http://any.corp:1"},
        SettingsCase{"empty_entry_for_the_scheme", on("https=;any.corp:1"), kUpdate, "http://any.corp:1"},
        SettingsCase{"server_without_port", on("proxy.corp"), kUpdate, "http://proxy.corp:80"},
        SettingsCase{"server_with_its_own_scheme", on("https=https://secure.corp:443"), kUpdate,
                     "https://secure.corp:443"},
        SettingsCase{"ipv6_server", on("[fd00::1]:8080"), kUpdate, "http://[fd00::1]:8080"},
        SettingsCase{"ipv6_server_without_port", on("[fd00::1]"), kUpdate, "http://[fd00::1]:80"},
        SettingsCase{"override_names_the_host", on("proxy.corp:8080", "update.vexu.test"), kUpdate, std::nullopt},
        SettingsCase{"override_names_another_host", on("proxy.corp:8080", "other.vexu.test"), kUpdate,
                     "http://proxy.corp:8080"},
        SettingsCase{"override_off_with_the_proxy", {false, "", "update.vexu.test"}, kUpdate, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct OverrideCase {
    const char* name;
    // Entries are separated by semicolons or spaces, and one matching entry is enough, wherever it
    // stands.
    const char* list;
    ProxyDestination destination;
    // True when the destination skips the proxy, the opposite sense of a proxy being named in the
    // first table.
    bool direct;
    friend void PrintTo(const OverrideCase& test, std::ostream* out) { *out << test.name; }
};

class ProxyOverride : public testing::TestWithParam<OverrideCase> {};

TEST_P(ProxyOverride, DecidesWhichHostsGoDirect) {
    EXPECT_EQ(bypasses_proxy(GetParam().list, GetParam().destination), GetParam().direct);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProxyOverride,
    testing::Values(OverrideCase{"empty_list", "", kUpdate, false},
                    OverrideCase{"local_takes_a_name_without_dot", "<local>", {"https", "intranet", 443}, true},
                    OverrideCase{"local_leaves_a_name_with_dot", "<local>", kUpdate, false},
                    OverrideCase{"local_leaves_an_ipv4_address", "<local>", {"https", "127.0.0.1", 443}, false},
                    OverrideCase{"local_leaves_an_ipv6_address", "<local>", {"https", "[::1]", 443}, false},
                    OverrideCase{"local_in_capitals", "<LOCAL>", {"https", "intranet", 443}, true},
                    OverrideCase{"exact_name", "update.vexu.test", kUpdate, true},
                    OverrideCase{"exact_name_ignores_case", "Update.VEXU.test", kUpdate, true},
                    // A bare name is that host alone, not the domain below it.
                    OverrideCase{"bare_name_leaves_subdomains", "vexu.test", kUpdate, false},
                    OverrideCase{"star_dot_takes_a_subdomain", "*.vexu.test", kUpdate, true},
                    OverrideCase{
                        "star_dot_leaves_the_domain_itself", "*.vexu.test", {"https", "vexu.test", 443}, false},
                    OverrideCase{"star_dot_takes_deeper_subdomains", "*.test", kUpdate, true},
                    OverrideCase{"star_inside_a_name", "update.*.test", kUpdate, true},
                    OverrideCase{"star_at_the_end", "update*", kUpdate, true},
                    OverrideCase{"address_prefix", "10.*", {"https", "10.1.2.3", 443}, true},
                    OverrideCase{"address_prefix_other_network", "10.*", {"https", "110.1.2.3", 443}, false},
                    OverrideCase{"star_alone", "*", kUpdate, true},
                    OverrideCase{"pattern_longer_than_the_host", "update.vexu.test.*", kUpdate, false},
                    OverrideCase{"stars_that_must_backtrack", "*u*t*e*s*t", kUpdate, true},
                    OverrideCase{"stars_that_cannot_match", "*u*t*e*s*x", kUpdate, false},
                    OverrideCase{"later_entry_matches", "<local>;*.corp;update.vexu.test", kUpdate, true},
                    OverrideCase{"separated_by_spaces", "a.corp  update.vexu.test", kUpdate, true},
                    OverrideCase{"separators_around_entries", " ; ;update.vexu.test; ", kUpdate, true},
                    OverrideCase{"with_matching_port", "update.vexu.test:443", kUpdate, true},
                    OverrideCase{"with_other_port", "update.vexu.test:8443", kUpdate, false},
                    OverrideCase{"with_any_port", "update.vexu.test:*", kUpdate, true},
                    OverrideCase{"with_matching_scheme", "https://update.vexu.test", kUpdate, true},
                    OverrideCase{"with_other_scheme", "http://update.vexu.test", kUpdate, false},
                    OverrideCase{"with_scheme_and_port", "https://*.vexu.test:443", kUpdate, true},
                    OverrideCase{"ipv6_address", "[::1]", {"https", "[::1]", 443}, true},
                    OverrideCase{"ipv6_address_with_port", "[::1]:8443", {"https", "[::1]", 8443}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::platform::windows

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "registry_place.h"

// What only the system's own registry can show: the byte count it keeps for a string, and a key whose access
// list refuses the user's writes.
namespace vexu::platform {
namespace {

std::vector<std::uint8_t> utf16_with_terminator(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

class SystemRegistry : public ::testing::Test {
protected:
    std::wstring subkey() const { return std::wstring(place_.subkey().begin(), place_.subkey().end()); }

    RegistryKey open_key(KeyAccess access = KeyAccess::All) {
        auto key = RegistryKey::create_or_open(RegistryRoot::CurrentUser, place_.subkey(), {.access = access});
        EXPECT_TRUE(key) << key.error().message;
        return std::move(key).value();
    }

    testing::RegistryPlace place_;
};

struct StringCase {
    std::string name;
    std::u16string text;
    DWORD bytes;
};

class StringValues : public SystemRegistry, public ::testing::WithParamInterface<StringCase> {};

// The terminator counts in the size the system keeps: a 38-character text is 78 bytes, an empty one 2.
TEST_P(StringValues, KeepTheirTerminatorInTheirByteCount) {
    const auto data = utf16_with_terminator(GetParam().text);
    ASSERT_EQ(data.size(), GetParam().bytes);
    ASSERT_TRUE(open_key().set_value("campaign", RegistryValueType::String, data));

    DWORD type = REG_NONE;
    DWORD size = 0;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, subkey().c_str(), L"campaign", RRF_RT_ANY | RRF_NOEXPAND, &type,
                             nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, GetParam().bytes);
    std::wstring text(size / sizeof(wchar_t), L'\0');
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, subkey().c_str(), L"campaign", RRF_RT_REG_SZ, nullptr, text.data(), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text.begin(), text.end() - 1), GetParam().text);

    auto value = open_key(KeyAccess::Read).read_value("campaign");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->data, data);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringValues,
                         ::testing::Values(StringCase{"attribution", u"campaign=PARTNER_CN&source=lefigaro.fr", 78},
                                           StringCase{"empty", u"", 2},
                                           StringCase{"beyond_the_basic_plane", u"\U0001F600\u00E9", 8}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SystemRegistry, AKeyOpenedForReadingIsRefusedWritesWithAccessDenied) {
    auto written = open_key(KeyAccess::Read).set_value("campaign", RegistryValueType::String, {{'x', 0, 0, 0}});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.ends_with(" (os error 5)")) << written.error().message;
}

// Sets the key's access list from a security descriptor written as text.
bool set_access_list(const std::wstring& subkey, const wchar_t* descriptor_text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    HKEY key = nullptr;
    bool set = ::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS &&
               ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    if (key != nullptr) ::RegCloseKey(key);
    ::LocalFree(descriptor);
    return set;
}

// A key whose access list denies everyone the setting of values and the making of subkeys: it cannot be opened
// with every right, and a value written before stays as it was.
TEST_F(SystemRegistry, AKeyThatDeniesWritesCannotBeOpenedForWriting) {
    const std::vector<std::uint8_t> old_value = utf16_with_terminator(u"old");
    ASSERT_TRUE(open_key().set_value("campaign", RegistryValueType::String, old_value));
    ASSERT_TRUE(set_access_list(subkey(), L"D:(D;;0x6;;;WD)(A;;KA;;;WD)"));
    // The test's clean-up needs the key writable again.
    struct Restore {
        std::wstring subkey;
        ~Restore() { set_access_list(subkey, L"D:(A;;KA;;;WD)"); }
    } restore{subkey()};

    auto for_writing = RegistryKey::create_or_open(RegistryRoot::CurrentUser, place_.subkey());
    if (for_writing) GTEST_SKIP() << "this system does not enforce a key's access list (Wine does not)";
    EXPECT_TRUE(for_writing.error().message.ends_with(" (os error 5)")) << for_writing.error().message;
    EXPECT_EQ(open_key(KeyAccess::Read).read_value("campaign")->data, old_value);
}

}  // namespace
}  // namespace vexu::platform

/*
 * Converts text between UTF-8 and the system's wide strings, and words an HRESULT by passing the
 * system's message through the same conversion.
 */
#include "webview/webview2/com.h"

#include <cstdio>

#include "base/unicode.h"

namespace vexu::webview::webview2 {

std::wstring to_wide(std::string_view text) {
    std::u16string units = utf8_to_utf16_lossy(text);
    return std::wstring(units.begin(), units.end());
}

std::string from_wide(std::wstring_view text) {
    // The cast copies nothing and relies on wchar_t being 16 bits wide, as on Windows.
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string hresult_text(HRESULT result) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the call store its own allocation in `buffer`, hence the cast and the
    // LocalFree; a failed call returns length 0, which ends as "Unknown error".
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return (message.empty() ? std::string("Unknown error") : from_wide(message)) + " (os error " + code + ")";
}

}  // namespace vexu::webview::webview2

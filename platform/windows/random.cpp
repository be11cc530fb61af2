#include "platform/random.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

namespace vexu::platform {
namespace {

// Both sources take a 32-bit length.
constexpr std::size_t kLargestRequest = 0x7FFFFFFF;

bool fill_from_bcrypt(std::span<std::byte> out) {
    for (std::size_t done = 0; done < out.size();) {
        const ULONG count = static_cast<ULONG>(std::min(out.size() - done, kLargestRequest));
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done), count,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        done += count;
    }
    return true;
}

// RtlGenRandom has no import library entry of its own; advapi32 exports it as SystemFunction036.
using RtlGenRandomFunction = BOOLEAN(WINAPI*)(PVOID, ULONG);

RtlGenRandomFunction rtl_gen_random() {
    static const RtlGenRandomFunction function = [] {
        HMODULE advapi = ::LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (advapi == nullptr) return RtlGenRandomFunction{};
        // The module stays loaded for the process's life, so the function stays valid.
        return reinterpret_cast<RtlGenRandomFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(advapi, "SystemFunction036")));
    }();
    return function;
}

bool fill_from_rtl_gen_random(std::span<std::byte> out) {
    RtlGenRandomFunction function = rtl_gen_random();
    if (function == nullptr) return false;
    for (std::size_t done = 0; done < out.size();) {
        const ULONG count = static_cast<ULONG>(std::min(out.size() - done, kLargestRequest));
        if (!function(out.data() + done, count)) return false;
        done += count;
    }
    return true;
}

}  // namespace

bool fill_random(std::span<std::byte> out) { return fill_from_bcrypt(out) || fill_from_rtl_gen_random(out); }

}  // namespace vexu::platform

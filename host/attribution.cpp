#include "host/attribution.h"

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/signature_tag.h"

namespace vexu::host {
namespace {

constexpr std::string_view kDefaultAttribution = "campaign=PARTNER_CN&source=reuters.com";
static_assert(kDefaultAttribution.size() <= kAttributionSlotSize);

// The slot lives in a section of its own, kept even when nothing seems to use it, so that a re-tagging tool can
// find it in the finished program and the linker neither drops it nor merges it with equal data. The build names
// the section for the program's file format.
#ifndef VEXU_ATTRIBUTION_SLOT
#error "the build gives this file VEXU_ATTRIBUTION_SLOT (vexu_attribution_slot_sources)"
#endif
[[VEXU_ATTRIBUTION_SLOT]] const AttributionSlot attribution_slot = fill_attribution_slot(kDefaultAttribution);

}  // namespace

AttributionSlot read_attribution_slot() {
    // The compiler knows the slot's initial bytes; reading them through a volatile view makes it load what the
    // program file really holds, which a re-tagged copy has changed.
    const volatile char* bytes = attribution_slot.data();
    AttributionSlot copy{};
    for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = bytes[i];
    return copy;
}

std::string read_attribution_text() {
    if (auto program = platform::executable_path())
        if (auto tag = platform::read_signature_tag(*program)) return std::move(*tag);
    AttributionSlot slot = read_attribution_slot();
    return std::string(trim_attribution_fill(std::string_view(slot.data(), slot.size())));
}

void write_attribution_record() {
    const std::string text = read_attribution_text();

    auto key = platform::RegistryKey::create_or_open(
        platform::RegistryRoot::CurrentUser, "Software\\Vexu",
        {.persistence = platform::KeyPersistence::NonVolatile, .access = platform::KeyAccess::All});
    if (!key) return;
    // The key is closed when it goes out of scope, whether or not the value was written.
    (void)key->set_value("campaign", platform::RegistryValueType::String, registry_string_data(text));
}

}  // namespace vexu::host

#pragma once

#include "base/attribution_text.h"

namespace vexu::host {

// The slot's 74 bytes as the program file holds them now, read afresh on every call.
AttributionSlot read_attribution_slot();

// Copies the slot's text into the current user's registry, value "campaign" under "Software\Vexu". A failure is
// dropped: the record is a marketing aid, and the installer runs the same without it.
void write_attribution_record();

}  // namespace vexu::host

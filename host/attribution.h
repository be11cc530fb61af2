#pragma once

#include <string>

#include "base/attribution_text.h"

namespace vexu::host {

// The slot's 74 bytes as the program file holds them now, read afresh on every call.
AttributionSlot read_attribution_slot();

// The program's attribution text: the tag of its own file's signature when the file is signed and carries a
// well-formed one, otherwise its slot's text without the fill. The file is read in a few small reads of its headers
// and one of its certificate table, which is not read when it is larger than a signature needs; a file that cannot
// be read or holds anything else gives the slot's text.
std::string read_attribution_text();

// Copies the attribution text into the current user's registry, value "campaign" under "Software\Vexu". A failure is
// dropped: the record is a marketing aid, and the installer runs the same without it.
void write_attribution_record();

}  // namespace vexu::host

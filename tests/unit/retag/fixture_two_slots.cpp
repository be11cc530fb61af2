// A finished program whose slot section holds two slots, as a program linked from two objects that each
// define one would.
#include "host/attribution_text.h"

[[gnu::section(VEXU_ATTRIBUTION_SECTION), gnu::used, gnu::retain]]
const vexu::host::AttributionSlot first_slot = vexu::host::fill_attribution_slot("campaign=FIRST");

[[gnu::section(VEXU_ATTRIBUTION_SECTION), gnu::used, gnu::retain]]
const vexu::host::AttributionSlot second_slot = vexu::host::fill_attribution_slot("campaign=SECOND");

int main() { return 0; }

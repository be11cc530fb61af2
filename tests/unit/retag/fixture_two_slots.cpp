// A finished program whose slot section holds two slots, as a program linked from two objects that each
// define one would.
#include "base/attribution_text.h"

[[VEXU_ATTRIBUTION_SLOT]] const vexu::AttributionSlot first_slot = vexu::fill_attribution_slot("campaign=FIRST");

[[VEXU_ATTRIBUTION_SLOT]] const vexu::AttributionSlot second_slot = vexu::fill_attribution_slot("campaign=SECOND");

int main() { return 0; }

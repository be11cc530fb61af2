// A finished program with one slot and nothing else of ours, for a format whose real program is not built here.
#include "base/attribution_text.h"

[[VEXU_ATTRIBUTION_SLOT]] const vexu::AttributionSlot slot = vexu::fill_attribution_slot("campaign=FIXTURE");

int main() { return 0; }

// A Windows program that carries what the installer's program file carries, its resources and the attribution
// slot, and does with the slot what the installer does at start: it writes the attribution record. The installer
// itself needs a web view, which the Windows build has none of yet.
#include "host/attribution.h"

int main() {
    vexu::host::write_attribution_record();
    return 0;
}

// A file of whichever unit its target is declared in, trying to include the header VEXU_PROBE_HEADER: the layer
// tests build it to show that the include roots let a unit see what the layer rule grants and nothing more.
#include VEXU_PROBE_HEADER

// The program's test twin: the real program's start-up with the harness's hooks (see twin.cpp).
#include "host/startup.h"
#include "tests/gui/harness/twin.h"

int main() { vexu::host::run_program(vexu::testing::twin_hooks()); }

// The command line arrives as bytes, which on these systems are UTF-8 already.
#include "tools/vexu-retag/main.h"

int main(int argc, char** argv) { return vexu::tools::retag_main({argv + 1, argv + argc}); }

/*
 * Enters start-up with empty hooks; control never comes back here.
 */
#include "host/startup.h"

int main() { vexu::host::run_program(); }

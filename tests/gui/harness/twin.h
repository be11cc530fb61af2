#pragma once

#include "host/application.h"

namespace vexu::testing {

// The hooks that make a program the test twin: it reads the harness's requests from standard input and answers
// them on standard output, the end of standard input closes it, and the page's console errors are kept in
// window.pageErrors.
host::StartupHooks twin_hooks();

}  // namespace vexu::testing

#pragma once

#include "commands/acl/access_table.h"
#include "host/config.h"

namespace vexu::host {

// What start-up assembles once, off the main thread, and keeps unchanged until exit.
struct AppContext {
    const Configuration* config = nullptr;
    const commands::acl::AccessTable* access_table = nullptr;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Failing to start that thread
// ends the process.
AppContext build_context();

}  // namespace vexu::host

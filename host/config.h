#pragma once

#include <string>
#include <vector>

#include "webview/webview.h"

namespace vexu::host {

// One window of the configuration, with the settings that differ from the defaults.
struct WindowConfig {
    webview::WindowOptions window;
    bool create_at_startup = true;
    std::string start_path = "index.html";  // on the page origin
};

// Everything the host is configured with; compiled in, read-only after construction.
struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;  // the name of the program's own folders
    std::vector<WindowConfig> windows;
    // Arguments for web views that take start arguments.
    std::vector<std::string> webview_start_arguments;
};

const Configuration& configuration();

}  // namespace vexu::host

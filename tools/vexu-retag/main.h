#pragma once

#include <string>
#include <vector>

namespace vexu::tools {

// The tool's command line after the program's name, each argument in UTF-8; gives the exit code.
int retag_main(const std::vector<std::string>& arguments);

}  // namespace vexu::tools

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexu::platform::windows {

// The command line that a Windows program receives for `program` and `arguments`: the program in double
// quotes, then each argument after one space, quoted so that the program's own parsing gives back every
// argument unchanged.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

// One argument as it appears on the command line.
std::string quote_argument(std::string_view argument);

}  // namespace vexu::platform::windows

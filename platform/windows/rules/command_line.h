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

// The command line for the command interpreter, cmd.exe, which reads everything after /c as a command by rules of
// its own. It gets /d first, so that no AutoRun command of the registry runs before the command. Each argument is
// quoted as above and then has every character that cmd treats specially escaped with '^' (quotes included, so
// that cmd sees no quoted text in which '%' would still expand): an '&', '|', '<', '>', '(', ')' or '^' ends or
// starts no command and a '%' or '!' expands no variable, and what the command starts gets each argument as given.
std::string interpreter_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace vexu::platform::windows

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
// quoted as above; then, outside what cmd takes for quoted text, '&', '|', '<', '>', '(', ')' and '^' are escaped
// with '^', so that none ends the command or starts another, and every '%' and '!', which expand variables even in
// quoted text, is escaped outside it (closing and reopening the quotes around it). Text in quotes still reads as
// one argument, as cmd /c "exit 3" runs exit 3.
std::string interpreter_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace vexu::platform::windows

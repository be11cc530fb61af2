#include "platform/windows/rules/command_line.h"

namespace vexu::platform::windows {

std::string quote_argument(std::string_view argument) {
    const bool enclose = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string quoted;
    if (enclose) quoted.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them; then each one must be doubled and the quote
        // itself escaped.
        const std::size_t copies = c == '"' ? backslashes * 2 + 1 : backslashes;
        quoted.append(copies, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Trailing backslashes come directly before the closing quote of an enclosed argument.
    quoted.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose) quoted.push_back('"');
    return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& argument : arguments) {
        line.push_back(' ');
        line += quote_argument(argument);
    }
    return line;
}

std::string interpreter_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"" + std::string(program) + "\" /d";
    for (const auto& argument : arguments) {
        line.push_back(' ');
        // cmd knows no backslash before a quote: every quote opens or closes quoted text for it.
        bool quoted = false;
        for (char c : quote_argument(argument)) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '%' || c == '!') {
                // Variables expand inside quoted text too; the character is escaped outside it.
                line += quoted ? std::string("\"^") + c + '"' : std::string("^") + c;
                continue;
            } else if (!quoted && std::string_view("&|<>()^").find(c) != std::string_view::npos) {
                line.push_back('^');
            }
            line.push_back(c);
        }
    }
    return line;
}

}  // namespace vexu::platform::windows

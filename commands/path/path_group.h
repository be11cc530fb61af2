#pragma once

#include <string>

#include "commands/command_group.h"

namespace vexu::commands {

// The "path" group: the user's well-known folders by number, and path arithmetic by this system's rules.
// Every command answers at once on the thread that dispatches it.
class PathGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "path"; }
    // Gives the page this system's separators as plugins.path.sep and plugins.path.delimiter.
    std::string page_script() const override;
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;

private:
    std::string identifier_;
};

}  // namespace vexu::commands

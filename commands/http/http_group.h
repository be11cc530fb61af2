#pragma once

#include <filesystem>
#include <memory>

#include "commands/command_group.h"
#include "platform/append_file.h"

namespace vexu::commands {

// The "http" group. The page makes no HTTP requests of its own through it; what it keeps is the program's own
// folder under the local application data and the cookie file there, which its initialisation opens.
class HttpGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "http"; }
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;

    const std::filesystem::path& cookie_file() const { return cookie_path_; }

private:
    std::filesystem::path cookie_path_;
    std::unique_ptr<platform::AppendFile> cookies_;
};

}  // namespace vexu::commands

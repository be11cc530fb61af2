#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "commands/command_group.h"
#include "commands/shell/pattern.h"
#include "commands/shell/prepared_run.h"
#include "commands/shell/scope.h"
#include "commands/signature/verified_files.h"

namespace vexu::commands {

class SpawnedChildren;

// The "shell" group: runs the programs the shell scope allows (`execute`, `spawn`, `stdin_write`, `kill`) and
// opens links with the desktop's default handler (`open`, and the page script that sends it). A program or
// argument that names a file whose signature was verified starts only while it is still that file.
class ShellGroup final : public CommandGroup {
public:
    explicit ShellGroup(std::shared_ptr<const VerifiedFiles> verified_files = std::make_shared<VerifiedFiles>());
    ~ShellGroup() override;

    std::string_view name() const override { return "shell"; }
    std::string page_script() const override;
    Result<void> read_settings(const Json& section) override;
    Result<void> initialise(HostServices& services) override;
    bool handle(Invocation invocation, Answer answer) override;
    // Ends every child started with `spawn` that is still running.
    void on_exit() override;

private:
    void execute(const Invocation& invocation, const Answer& answer);
    void spawn(const Invocation& invocation, const Answer& answer);
    void stdin_write(const Invocation& invocation, const Answer& answer);
    void kill(const Invocation& invocation, const Answer& answer);
    void open(const Invocation& invocation, const Answer& answer);

    // The request of `execute` or `spawn` matched against the invocation's scope, ready to start.
    Result<PreparedRun> prepare(const Invocation& invocation);
    // The invocation's scope, read once for each distinct scope and kept: validators are compiled only then.
    Result<std::shared_ptr<const ShellScope>> scope_for(const Scope& scope);
    std::string expand_command(const std::string& command) const;

    HostServices* services_ = nullptr;
    Pattern open_pattern_;
    std::mutex scopes_mutex_;
    std::map<std::string, Result<std::shared_ptr<const ShellScope>>> scopes_;
    std::shared_ptr<SpawnedChildren> children_;
    std::shared_ptr<const VerifiedFiles> verified_files_;
};

}  // namespace vexu::commands

#pragma once

#include <string>

#include "commands/command_group.h"

namespace vexu::commands {

// The "prevent-default" group: keeps the web view's own browser functions (find, caret browsing, developer
// tools, downloads, moving focus backwards, reload, view source, open, print, the context menu) from the user
// with a script in every document, and sets the engine's form-filling settings on every new web view. It answers
// no commands: nothing on the host listens for the blocked events, so the script never reports them.
class PreventDefaultGroup final : public CommandGroup {
public:
    PreventDefaultGroup();

    std::string_view name() const override { return "prevent-default"; }
    std::string page_script() const override { return script_; }
    bool handle(Invocation invocation, Answer answer) override;
    void on_webview_created(webview::WebView& webview) override;

private:
    std::string script_;
};

}  // namespace vexu::commands

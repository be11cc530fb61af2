#include "commands/prevent_default/prevent_default_group.h"

#include "commands/prevent_default/blocking_script.h"
#include "commands/prevent_default/shortcuts.h"
#include "platform/fatal.h"

namespace vexu::commands {

PreventDefaultGroup::PreventDefaultGroup()
    : script_(prevent_default::blocking_script(prevent_default::shortcuts_for(prevent_default::kAllBehaviours))) {}

bool PreventDefaultGroup::handle(Invocation, Answer) { return false; }

void PreventDefaultGroup::on_webview_created(webview::WebView& webview) {
    // Form filling stays available to the page, but the engine is never to offer to keep a password. An engine
    // whose settings cannot be reached could offer it, so the program does not go on with it.
    if (auto set = webview.set_autofill(true, false); !set) platform::fatal(set.error().message);
}

}  // namespace vexu::commands

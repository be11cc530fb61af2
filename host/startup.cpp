/*
 * Assembles the key, the start script and the command groups into a builder, hands it to the
 * application, runs the loop and ends the process. The builder has to be complete before it is
 * moved, and initialisation has to succeed before the loop runs. A failure to initialise or to
 * restart ends the process through fatal.
 */
#include "host/startup.h"

#include "commands/bridge/start_script.h"
#include "commands/http/http_group.h"
#include "commands/prevent_default/prevent_default_group.h"
#include "commands/process/process_group.h"
#include "commands/shell/shell_group.h"
#include "commands/signature/signature_group.h"
#include "commands/upload/upload_group.h"
#include "host/attribution.h"
#include "host/invoke_key.h"
#include "host/start_script.h"
#include "platform/exit.h"
#include "platform/fatal.h"
#include "platform/folders.h"
#include "platform/program.h"
#include "platform/thread.h"

namespace vexu::host {

void run_program(const StartupHooks& hooks) {
    platform::set_thread_name("main");

    Builder builder;
    builder.invoke_key = make_invoke_key();
    // The key must exist before this call, since its text is written into the script; the builder
    // keeps the same key beside it.
    builder.start_script =
        render_start_script(commands::bridge_start_script_template(),
                            StartScriptValues{commands::process_ipc_message_fn(), platform::os_name(),
                                              commands::kFetchChannelDataCommand, builder.invoke_key});

    // Registration order is the order of initialisation and of the page scripts.
    builder.groups.push_back(std::make_unique<commands::PreventDefaultGroup>());
    builder.setup_step = write_attribution_record;
    // The shell starts a file whose signature was verified only while it is still the file that was.
    auto verified_files = std::make_shared<commands::VerifiedFiles>();
    commands::SignatureGroupOptions signature = commands::built_in_signature_options();
    // The shell group below receives this same object, so both groups work on one set of verified
    // files.
    signature.verified_files = verified_files;
    builder.groups.push_back(std::make_unique<commands::ProcessGroup>());
    builder.groups.push_back(std::make_unique<commands::ShellGroup>(verified_files));
    builder.groups.push_back(std::make_unique<commands::HttpGroup>());
    builder.groups.push_back(std::make_unique<commands::UploadGroup>());
    builder.groups.push_back(std::make_unique<commands::SignatureGroup>(std::move(signature)));
    if (hooks.add_groups) hooks.add_groups(builder.groups);

    AppContext context = build_context();

    // The builder is moved from here and must not be read afterwards. A loop supplied by the hooks
    // takes the place of the back end's.
    Application app(std::move(builder), context, hooks.event_loop ? hooks.event_loop() : webview::make_event_loop());
    if (auto initialised = app.initialise(); !initialised)
        platform::fatal("error while running application: " + initialised.error().message);

    int code = app.run(hooks);
    app.notify_exit();
    // Checked after the groups have been told of the exit, so the new instance starts only once
    // they have had their notice. This process still ends with the loop's code.
    if (app.restart_requested()) {
        if (auto started = platform::start_program_instance(); !started)
            platform::fatal("failed to restart the program: " + started.error().message);
    }
    // The application is still in scope at this call, so a group's last work belongs in its exit
    // notice rather than in its destructor.
    platform::end_process(code);
}

}  // namespace vexu::host

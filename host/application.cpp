/*
 * Ties the command groups, the bridge to the page and the event loop together for the life of the
 * program. initialise() prepares the groups, and run() then enters the loop, which calls
 * on_ready() to create the configured windows and run the setup step. Requests from a page reach
 * the bridge through handlers set in create_window(), and the bridge finds groups and web views
 * through lookups here. The run ends when one of the request functions tells the loop to quit.
 */
#include "host/application.h"

#include <cstdio>

#include "assets/asset_server.h"
#include "commands/bridge/channel_fetch_group.h"
#include "commands/bridge/start_script.h"
#include "commands/path/path_group.h"
#include "host/start_script.h"
#include "platform/fatal.h"
#include "platform/folders.h"

namespace vexu::host {

namespace {

std::vector<std::unique_ptr<commands::CommandGroup>> make_builtin_groups() {
    std::vector<std::unique_ptr<commands::CommandGroup>> groups;
    groups.push_back(std::make_unique<commands::ChannelFetchGroup>());
    groups.push_back(std::make_unique<commands::PathGroup>());
    return groups;
}

}  // namespace

// Members are initialised in the order of their declaration, so builder_ and context_ must be
// declared before bridge_, whose options read them. The lookups capture `this`, so the object has
// to stay at one address while the bridge is in use.
Application::Application(Builder builder, AppContext context, std::unique_ptr<webview::EventLoop> loop)
    : builder_(std::move(builder)),
      context_(context),
      builtin_groups_(make_builtin_groups()),
      bridge_(commands::BridgeOptions{
          commands::DispatcherOptions{
              builder_.invoke_key,
              context_.access_table,
              {assets::page_origin(), webview::scheme_origin(commands::kBridgeScheme)},
              [this](std::string_view name) { return find_group(name); },
              nullptr,
          },
          [this](std::string_view label) { return find_webview(label); },
      }),
      loop_(std::move(loop)) {}

// The built-in groups are searched first, so one of them wins over a builder's group of the same
// name. An unknown name gives null.
commands::CommandGroup* Application::find_group(std::string_view name) const {
    for (const auto* groups : {&builtin_groups_, &builder_.groups})
        for (const auto& group : *groups)
            if (group->name() == name) return group.get();
    return nullptr;
}

std::shared_ptr<webview::WebView> Application::find_webview(std::string_view label) const {
    for (const auto& view : webviews_)
        if (view->label() == label) return view;
    return nullptr;
}

// Stops at the first group that fails, leaving the later ones uninitialised. Built-in groups come
// first and are not given settings.
Result<void> Application::initialise() {
    for (auto& group : builtin_groups_) VEXU_TRY(group->initialise(*this));
    for (auto& group : builder_.groups) {
        // The configuration holds no section for any group: each starts with its defaults.
        VEXU_TRY(group->read_settings(nullptr));
        VEXU_TRY(group->initialise(*this));
    }
    return {};
}

int Application::run(const StartupHooks& hooks) {
    // The hooks are captured by reference, so they must stay alive until the loop has called
    // on_ready().
    return loop_->run([this, &hooks] { on_ready(hooks); });
}

// Only the builder's groups are told; the built-in ones get no exit call.
void Application::notify_exit() {
    for (auto& group : builder_.groups) group->on_exit();
}

void Application::request_exit(int code) { loop_->quit(code); }

void Application::request_restart() {
    // Set before the loop is asked to quit, so the flag is already in place when the loop ends.
    restart_requested_ = true;
    loop_->quit(2147483647);
}

// The order is fixed: the metadata, the builder's script, then the scripts of the built-in groups
// and those of the builder's groups. Groups without a script add no entry.
std::vector<std::string> Application::document_start_scripts(const std::string& label) const {
    // One web view to each window, so both carry the window's label.
    std::vector<std::string> scripts{commands::metadata_script(label, label), builder_.start_script};
    for (const auto* groups : {&builtin_groups_, &builder_.groups}) {
        for (const auto& group : *groups) {
            std::string script = group->page_script();
            if (!script.empty()) scripts.push_back(wrap_page_script(script));
        }
    }
    return scripts;
}

void Application::end_without_page(const std::string& reason) {
    // A reloaded page would start the installation again while this process still runs the first one's
    // download, or holds its file, or has already started its setup program: a second run could only fail or
    // install twice. So the program ends, and says why, with a code that tells a calling script it failed.
    std::fprintf(stderr, "The installer's page was lost: %s. Ending with exit code %d.\n", reason.c_str(),
                 kPageLostExitCode);
    request_exit(kPageLostExitCode);
}

void Application::on_ready(const StartupHooks& hooks) {
    for (const auto& window : context_.config->windows) {
        if (!window.create_at_startup) continue;
        auto created = create_window(window, hooks);
        if (!created) platform::fatal("Failed to setup app: " + created.error().message);
    }
    // Runs after the startup windows have been created, and also when the configuration creates
    // none.
    if (builder_.setup_step) builder_.setup_step();
}

// Builds one window with its web view. Everything the view needs goes into the options before it
// is created, and both are stored only at the end, so an early error leaves neither list changed.
Result<void> Application::create_window(const WindowConfig& config, const StartupHooks& hooks) {
    auto window = VEXU_TRY(loop_->create_window(config.window));

    auto local_data = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!local_data)
        return make_error("failed to resolve the local application data folder: " + local_data.error().message);

    webview::WebViewOptions options;
    options.label = config.window.label;
    options.data_folder = *local_data / context_.config->identifier;
    options.start_arguments = context_.config->webview_start_arguments;
    options.document_start_scripts = document_start_scripts(config.window.label);
    options.schemes.emplace_back(
        std::string(assets::kPageScheme),
        [](webview::Request request, webview::Responder respond) { respond(assets::serve_page_request(request.url)); });
    webview::SchemeHandler bridge = [this](webview::Request request, webview::Responder respond) {
        bridge_.handle_request(std::move(request), std::move(respond));
    };
    // A hook may put its own handler around the bridge's. Without one the bridge's handler is used
    // as it is.
    options.schemes.emplace_back(commands::kBridgeScheme,
                                 hooks.wrap_bridge ? hooks.wrap_bridge(std::move(bridge)) : std::move(bridge));
    options.on_message = [this](webview::Message message) { bridge_.handle_message(std::move(message)); };
    options.on_page_lost = [this](std::string reason) { end_without_page(reason); };
    // The slash is added here, so "index.html" gives the origin followed by "/index.html"; a path
    // with its own leading slash would get two.
    options.start_url = assets::page_origin() + "/" + config.start_path;
    options.frame_places = hooks.frame_places;

    auto view = VEXU_TRY(loop_->create_webview(*window, std::move(options)));
    for (auto& group : builder_.groups) group->on_webview_created(*view);

    // Comes before the moves below, which empty `window` and `view`. Until the view is stored,
    // find_webview() does not return it.
    if (hooks.on_window_ready) hooks.on_window_ready(*loop_, *window, view);
    windows_.push_back(std::move(window));
    webviews_.push_back(std::move(view));
    return {};
}

}  // namespace vexu::host

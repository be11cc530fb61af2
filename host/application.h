#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/bridge/bridge.h"
#include "commands/command_group.h"
#include "commands/worker_pool.h"
#include "host/context.h"
#include "webview/webview.h"

namespace vexu::host {

// What start-up assembles before the application is built.
struct Builder {
    std::string invoke_key;
    std::string start_script;
    // Registered groups, in registration order.
    std::vector<std::unique_ptr<commands::CommandGroup>> groups;
    // Run once when the loop is ready, after the windows exist.
    std::function<void()> setup_step;
};

// Lets a test program reach the window and web view that start-up created.
struct StartupHooks {
    // Registers groups of a test program's own after the program's groups.
    std::function<void(std::vector<std::unique_ptr<commands::CommandGroup>>& groups)> add_groups;
    std::function<void(webview::EventLoop&, webview::Window&, std::shared_ptr<webview::WebView>)> on_window_ready;
    // Places, each "scheme://host", whose documents the window may show in a frame besides the page's own, so
    // that a test can see how the host treats a foreign document. The program names none.
    std::vector<std::string> frame_places;
    // Makes the event loop in place of the back end's own, for a test program whose web views are fakes.
    std::function<std::unique_ptr<webview::EventLoop>()> event_loop;
};

// The exit code when the page was lost while the program ran.
inline constexpr int kPageLostExitCode = 1;

class Application final : public commands::HostServices {
public:
    Application(Builder builder, AppContext context, std::unique_ptr<webview::EventLoop> loop);

    // Initialises the groups in order: the host's own first, then the registered ones.
    Result<void> initialise();

    // Runs the event loop until the page or the user ends it; gives the exit code.
    int run(const StartupHooks& hooks);

    // Tells every group that the loop has ended.
    void notify_exit();

    commands::WorkerPool& workers() override { return workers_; }
    void request_exit(int code) override;
    void request_restart() override;
    // Whether the loop ended so that a new instance of the program starts.
    bool restart_requested() const { return restart_requested_; }
    const std::string& identifier() const override { return context_.config->identifier; }

private:
    void on_ready(const StartupHooks& hooks);
    // The page's web process ended: the program cannot go on without it.
    void end_without_page(const std::string& reason);
    Result<void> create_window(const WindowConfig& config, const StartupHooks& hooks);
    std::vector<std::string> document_start_scripts(const std::string& label) const;
    commands::CommandGroup* find_group(std::string_view name) const;
    std::shared_ptr<webview::WebView> find_webview(std::string_view label) const;

    Builder builder_;
    AppContext context_;
    // The host's own groups, which the page reaches before the registered ones.
    std::vector<std::unique_ptr<commands::CommandGroup>> builtin_groups_;
    commands::Bridge bridge_;
    std::unique_ptr<webview::EventLoop> loop_;
    commands::ThreadPool workers_;
    std::vector<std::unique_ptr<webview::Window>> windows_;
    std::vector<std::shared_ptr<webview::WebView>> webviews_;
    std::atomic<bool> restart_requested_{false};
};

}  // namespace vexu::host

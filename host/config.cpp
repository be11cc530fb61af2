/*
 * Compiles the host's settings into one Configuration, built on the first call and shared by
 * reference from then on.
 */
#include "host/config.h"

#include "host/icon.h"

namespace vexu::host {
namespace {

Configuration build() {
    Configuration config;
    config.product_name = "vexu-ui-installer";
    config.version = "0.1.0";
    config.identifier = "com.vexu-ui-installer.app";

    WindowConfig main;
    main.window.label = "main";
    main.window.title = "VEXU Browser Installer";
    main.window.width = 660.0;
    main.window.height = 400.0;
    main.window.resizable = false;
    main.window.maximizable = false;
    main.window.icon = window_icon();
    config.windows.push_back(main);

    config.webview_start_arguments = {
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
        "--enable-features=RemoveRedirectionBitmap",
    };
    return config;
}

}  // namespace

const Configuration& configuration() {
    // A function-local static is initialised once even when threads race to it, and its address
    // stays valid until exit, so the context can keep a pointer to it.
    static const Configuration config = build();
    return config;
}

}  // namespace vexu::host

#pragma once

#include <filesystem>
#include <memory>

#include "webview/webview.h"

namespace vexu::testing {

// An event loop that hands everything to `inner` and keeps, in the file `record`, one JSON object a line, what
// passes between the page and the host: each request to the bridge's scheme ("request": method, address,
// headers, body), its answer ("answer": status, headers, body), each script the host runs in the page
// ("script") and each text the page posts to the message port ("message"), with the time in milliseconds.
std::unique_ptr<webview::EventLoop> make_recording_loop(std::unique_ptr<webview::EventLoop> inner,
                                                        std::filesystem::path record);

}  // namespace vexu::testing

#pragma once

#include "webview/webview.h"

namespace vexu::host {

// The window's 32 x 32 RGBA icon, compiled in.
webview::Icon window_icon();

}  // namespace vexu::host

#pragma once

#include <webkit2/webkit2.h>

namespace vexu::webview::gtk {

// WebKit's callback for a request to one of the host's schemes; `handler` is the scheme's SchemeHandler.
void handle_scheme_request(WebKitURISchemeRequest* request, gpointer handler);

}  // namespace vexu::webview::gtk

#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace vexu::webview::gtk {

// Where a web view's documents may come from. The top document never leaves the origin of the start address:
// a link, a script, a form, a redirect or a dropped file or link that would take it elsewhere is refused, and
// so is a frame from another origin. `frame_places`, each "scheme://host" on any port, may also be shown in a
// frame, never in the top document; the program names none.
struct NavigationRules {
    std::string start_url;
    std::vector<std::string> frame_places;
};

// Makes `view` keep to `rules` for as long as it lives, and take no drops: nothing on the page uses them, and
// WebKit would open what was dropped in place of the page.
void keep_to_origin(WebKitWebView* view, const NavigationRules& rules);

// The address patterns, in the form WebKit's user scripts take, of the documents that `rules` let the web view
// show; the document-start scripts are installed in those documents only.
std::vector<std::string> document_patterns(const NavigationRules& rules);

}  // namespace vexu::webview::gtk

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexu::webview::webview2 {

// An address's scheme and host in lower case, and its port, -1 when it names none or its scheme's default.
struct Place {
    std::string scheme;
    std::string host;
    int port = -1;
};

// The place of an absolute address with a host; nothing for an address without one (about:blank, data:, blob:,
// javascript:), which is nobody's origin.
std::optional<Place> place_of(std::string_view url);

// Where a web view's documents may come from. The top document never leaves the start address's origin: a link,
// a script, a form, a redirect or a dropped file or link that would take it elsewhere is refused, and so is a
// frame from elsewhere. Frame places ("scheme://host" on any port) may be shown in a frame, never on top.
class NavigationRules {
public:
    NavigationRules(const std::string& start_url, const std::vector<std::string>& frame_places);

    // Whether the top document may show `url`.
    bool is_home(std::string_view url) const;
    // Whether a frame may show `url`.
    bool may_frame(std::string_view url) const;

    // `script` behind a check that it runs only in a document the rules let the web view show. WebView2 runs
    // document-start scripts in every frame of every origin, and they carry the invoke key; no script of the
    // document has run when the check is made, so the document cannot sway it.
    std::string guarded(std::string_view script) const;

private:
    std::optional<Place> home_;
    std::vector<Place> frame_places_;
};

}  // namespace vexu::webview::webview2

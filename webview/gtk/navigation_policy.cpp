#include "webview/gtk/navigation_policy.h"

#include <optional>
#include <string_view>

namespace vexu::webview::gtk {
namespace {

constexpr const char* kRulesKey = "vexu-navigation-rules";

// The origin an address begins with, "scheme://host" and ":port" when it names one, exactly as the engine wrote
// the address, which it has put in its own form: it lower-cases and decodes the host of an http or https
// address itself, but keeps a percent-encoded or upper-case host of the page's own scheme as it was written,
// as another host. So the rules compare the engine's text and decode or fold nothing; an address with a user
// name, which the page never uses, counts as another origin. Nothing for an address without a host
// (about:blank, data:, blob:, javascript:), which is nobody's origin we could allow.
std::optional<std::string> origin_of(std::string_view uri) {
    const std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    for (char c : uri.substr(0, scheme_end))
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    const std::string_view origin = uri.substr(0, uri.find_first_of("/?#", scheme_end + 3));
    if (origin.size() == scheme_end + 3) return std::nullopt;
    return std::string(origin);
}

struct CompiledRules {
    std::optional<std::string> home;
    // Each "scheme://host", on any port.
    std::vector<std::string> frame_places;

    bool is_home(const char* uri) const { return uri != nullptr && home && origin_of(uri) == home; }
    bool may_show(const char* uri) const {
        if (is_home(uri)) return true;
        auto origin = uri != nullptr ? origin_of(uri) : std::nullopt;
        if (!origin) return false;
        for (const auto& place : frame_places)
            if (*origin == place || origin->rfind(place + ":", 0) == 0) return true;
        return false;
    }
};

const char* request_uri(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    const auto* rules = static_cast<const CompiledRules*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            // WebKit asks here for the top document and for frames alike, and again for each redirect, before
            // anything is requested; only the page's own places may be asked for.
            if (rules->may_show(request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision)))) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The program has one window; the shell's page script hands links meant for a new one to the system.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // A navigation cannot tell the top document from a frame, but a response can: whatever a frame may
            // show, the top document is the start address's origin, wherever its redirects ended.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            if (rules->is_home(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response))))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default: return FALSE;
    }
}

void free_rules(gpointer data) { delete static_cast<CompiledRules*>(data); }

CompiledRules compile(const NavigationRules& rules) {
    CompiledRules compiled;
    compiled.home = origin_of(rules.start_url);
    for (const auto& frame_place : rules.frame_places)
        if (auto origin = origin_of(frame_place)) compiled.frame_places.push_back(*origin);
    return compiled;
}

}  // namespace

void keep_to_origin(WebKitWebView* view, const NavigationRules& rules) {
    // The rules live as long as the view: its signal handlers go before its data when it is finalised.
    auto* compiled = new CompiledRules(compile(rules));
    g_object_set_data_full(G_OBJECT(view), kRulesKey, compiled, free_rules);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), compiled);
    gtk_drag_dest_unset(GTK_WIDGET(view));
}

std::vector<std::string> document_patterns(const NavigationRules& rules) {
    CompiledRules compiled = compile(rules);
    std::vector<std::string> patterns;
    if (compiled.home) patterns.push_back(*compiled.home + "/*");
    for (const auto& place : compiled.frame_places) patterns.push_back(place + "/*");
    return patterns;
}

}  // namespace vexu::webview::gtk

#include "webview/gtk/navigation_policy.h"

#include <memory>
#include <optional>

namespace vexu::webview::gtk {
namespace {

constexpr const char* kRulesKey = "vexu-navigation-rules";

// An address's scheme, host and port, as the rules compare them; the port is -1 when the address names none.
struct Place {
    std::string scheme;
    std::string host;
    int port = -1;
};

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

std::string lower_case(const char* text) {
    std::string lowered = text != nullptr ? text : "";
    for (char& c : lowered) c = g_ascii_tolower(c);
    return lowered;
}

std::optional<Place> place_of(const char* uri) {
    if (uri == nullptr) return std::nullopt;
    UriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed.get());
    // An address without a host (about:blank, data:, blob:, javascript:) is nobody's origin we could allow.
    if (host == nullptr || *host == '\0') return std::nullopt;
    return Place{lower_case(g_uri_get_scheme(parsed.get())), lower_case(host), g_uri_get_port(parsed.get())};
}

struct CompiledRules {
    std::optional<Place> home;
    std::vector<Place> frame_places;

    bool is_home(const char* uri) const {
        auto place = place_of(uri);
        return place && home && place->scheme == home->scheme && place->host == home->host && place->port == home->port;
    }
    bool may_show(const char* uri) const {
        if (is_home(uri)) return true;
        auto place = place_of(uri);
        if (!place) return false;
        for (const auto& allowed : frame_places)
            if (place->scheme == allowed.scheme && place->host == allowed.host) return true;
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

std::string pattern_of(const Place& place) { return place.scheme + "://" + place.host + "/*"; }

CompiledRules compile(const NavigationRules& rules) {
    CompiledRules compiled;
    compiled.home = place_of(rules.start_url.c_str());
    for (const auto& frame_place : rules.frame_places)
        if (auto place = place_of(frame_place.c_str())) compiled.frame_places.push_back(*place);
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
    if (compiled.home) patterns.push_back(pattern_of(*compiled.home));
    for (const auto& place : compiled.frame_places) patterns.push_back(pattern_of(place));
    return patterns;
}

}  // namespace vexu::webview::gtk

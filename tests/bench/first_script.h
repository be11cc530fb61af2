#pragma once

#include <chrono>

namespace vexu::testing {

// The body of an async function that answers the moment the page's first script ran, in milliseconds since the
// epoch. The reference page records it; for the installer page the bridge's start script is the first script of
// every document, and the document's own module runs once it is interactive, so the earlier of the two marks is
// taken.
constexpr const char* kFirstScriptMark =
    "const nav = performance.getEntriesByType('navigation')[0];"
    "const mark = window.firstScript !== undefined ? window.firstScript : nav.domInteractive;"
    "return performance.timeOrigin + mark;";

// Milliseconds since the epoch, the clock that the page's performance.timeOrigin counts from.
inline double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace vexu::testing

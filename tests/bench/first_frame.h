#pragma once

namespace vexu::testing {

// The body of an async function that answers the moment the page's first frame with content was drawn, in
// milliseconds since the epoch, or null when none was drawn within 5 s. It is the paint timing entry
// "first-contentful-paint": the rendering update that first paints text or an image, which WebKit then hands
// to the window. A page that has not painted yet is waited for.
constexpr const char* kFirstFrameMark = R"JS(
    const entry = () => performance.getEntriesByName('first-contentful-paint')[0];
    const paint = entry() || await new Promise((resolve) => {
        const observer = new PerformanceObserver(() => {
            if (!entry()) return;
            observer.disconnect();
            resolve(entry());
        });
        observer.observe({ type: 'paint', buffered: true });
        setTimeout(() => { observer.disconnect(); resolve(entry() || null); }, 5000);
    });
    return paint ? performance.timeOrigin + paint.startTime : null;
)JS";

}  // namespace vexu::testing

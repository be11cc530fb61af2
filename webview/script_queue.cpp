/*
 * Senders append scripts and the page's side takes the whole batch at once; one mutex guards the
 * list, its byte count and the closed flag together.
 */
#include "webview/script_queue.h"

#include <utility>

namespace vexu::webview {

std::string joined_scripts(std::vector<std::string> scripts) {
    if (scripts.size() == 1) return std::move(scripts.front());
    std::string joined;
    for (auto& script : scripts) {
        joined += "try {\n";
        joined += script;
        // The leading newline ends a trailing // comment in the script, which would otherwise
        // swallow the closing brace.
        joined += "\n} catch (error) { console.error(error); }\n";
    }
    return joined;
}

bool ScriptQueue::push(std::string script, SenderMayWait may_wait) {
    std::unique_lock lock(mutex_);
    // Room is tested before adding, so one script may overshoot the limit; testing the sum would
    // hold an oversized script forever.
    if (may_wait == SenderMayWait::yes) room_.wait(lock, [this] { return closed_ || bytes_ < limit_bytes_; });
    if (closed_) return false;
    bool first = scripts_.empty();
    bytes_ += script.size();
    scripts_.push_back(std::move(script));
    return first;
}

std::vector<std::string> ScriptQueue::take_all() {
    std::vector<std::string> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(scripts_);
        bytes_ = 0;
    }
    room_.notify_all();
    return taken;
}

void ScriptQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        scripts_.clear();
        bytes_ = 0;
    }
    room_.notify_all();
}

}  // namespace vexu::webview

#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vexu::webview {

// Whether a sender may be held back until the page has taken scripts. The thread that hands scripts to the page
// never may: it would be waiting for itself.
enum class SenderMayWait { yes, no };

// The scripts waiting for the page, bounded by their size. A sender that finds the queue full waits until the
// page takes what is there, so a page that stops taking scripts stops its senders (a download then waits with
// its connection) instead of letting them fill the host's memory. Nothing is dropped or reordered: every
// message the page was promised still arrives, once, when the page takes scripts again.
// Scripts taken together as one, in order, each guarded against the others' exceptions; a single one as it is.
std::string joined_scripts(std::vector<std::string> scripts);

class ScriptQueue {
public:
    explicit ScriptQueue(std::size_t limit_bytes) : limit_bytes_(limit_bytes) {}

    // Adds `script` once there is room for it, or at once when the sender may not wait. True when the queue was
    // empty, so that the caller arranges for the page to be handed it. Scripts sent after close() are dropped.
    bool push(std::string script, SenderMayWait may_wait);

    // Everything queued, in order; the queue is then empty and waiting senders go on.
    std::vector<std::string> take_all();

    // Nobody will take scripts any more: drops what is queued and what comes later, and lets waiting senders go.
    void close();

private:
    std::size_t limit_bytes_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<std::string> scripts_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace vexu::webview

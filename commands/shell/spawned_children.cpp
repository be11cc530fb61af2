#include "commands/shell/spawned_children.h"

namespace vexu::commands {
namespace {

Json event(const char* name, Json payload) { return Json{{"event", name}, {"payload", std::move(payload)}}; }

// Cuts a stream into lines and sends each as one event; the line break itself ("\n" or "\r\n") is left out.
class LineEvents {
public:
    LineEvents(const char* name, OutputEncoding encoding, Channel channel)
        : name_(name), encoding_(std::move(encoding)), channel_(std::move(channel)) {}

    void add(const Bytes& bytes) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        auto start = pending_.begin();
        for (auto at = start; at != pending_.end(); ++at) {
            if (*at != '\n') continue;
            auto end = at != start && *(at - 1) == '\r' ? at - 1 : at;
            send(Bytes(start, end));
            start = at + 1;
        }
        pending_.erase(pending_.begin(), start);
    }

    // The text after the last line break, when the stream ends without one.
    void finish() {
        if (!pending_.empty()) send(pending_);
        pending_.clear();
    }

private:
    void send(const Bytes& line) {
        auto decoded = encoding_.decode(line);
        channel_.send(decoded ? event(name_, *std::move(decoded)) : event("Error", decoded.error().message));
    }

    const char* name_;
    OutputEncoding encoding_;
    Channel channel_;
    Bytes pending_;
};

}  // namespace

Result<std::uint32_t> SpawnedChildren::start(const platform::ProcessOptions& options, const OutputEncoding& encoding,
                                             Channel channel) {
    auto output = std::make_shared<LineEvents>("Stdout", encoding, channel);
    auto error_output = std::make_shared<LineEvents>("Stderr", encoding, channel);
    std::weak_ptr<SpawnedChildren> self = weak_from_this();
    auto pid_slot = std::make_shared<std::uint32_t>(0);

    platform::ChildEvents events;
    events.on_output = [output](platform::ProcessBytes bytes) { output->add(bytes); };
    events.on_error_output = [error_output](platform::ProcessBytes bytes) { error_output->add(bytes); };
    events.on_end = [output, error_output, channel, self, pid_slot](platform::ProcessEnd end) {
        output->finish();
        error_output->finish();
        channel.send(event("Terminated", Json{{"code", end.code ? Json(*end.code) : Json()},
                                              {"signal", end.signal ? Json(*end.signal) : Json()}}));
        if (auto children = self.lock()) {
            std::unique_lock lock(children->mutex_);
            auto found = children->children_.find(*pid_slot);
            if (found == children->children_.end()) return;
            // The last owner may be this very thread's child; it is released after the lock.
            auto last = std::move(found->second);
            children->children_.erase(found);
            lock.unlock();
        }
    };

    // The child is entered before its reader can report its end, so the end always finds it.
    std::lock_guard lock(mutex_);
    auto child = VEXU_TRY(platform::ChildProcess::start(options, std::move(events)));
    const std::uint32_t pid = child->id();
    *pid_slot = pid;
    children_.emplace(pid, std::shared_ptr<platform::ChildProcess>(std::move(child)));
    return pid;
}

std::shared_ptr<platform::ChildProcess> SpawnedChildren::find(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    auto found = children_.find(pid);
    return found == children_.end() ? nullptr : found->second;
}

Result<void> SpawnedChildren::write_input(std::uint32_t pid, const Bytes& bytes) {
    auto child = find(pid);
    if (!child) return make_error("no running child process started with spawn has the id " + std::to_string(pid));
    return child->write_input(bytes);
}

Result<void> SpawnedChildren::kill(std::uint32_t pid) {
    auto child = find(pid);
    if (!child) return make_error("no running child process started with spawn has the id " + std::to_string(pid));
    return child->kill();
}

void SpawnedChildren::end_all() {
    std::map<std::uint32_t, std::shared_ptr<platform::ChildProcess>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(children_);
    }
    // Releasing each child kills it and waits for its reader to report the end.
    running.clear();
}

}  // namespace vexu::commands

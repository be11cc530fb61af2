#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace vexu {

// Hands one value to whoever waits for it: a request's answer, a command's outcome. The first call wins and later
// ones are ignored, so the value is delivered at most once, and exactly once when the owner answers on every path.
// Copies share the one delivery and may be called from any thread, so that whichever thread finishes the work
// answers. Dropping every copy unanswered delivers nothing: the waiter is never answered at all.
template <class T>
class DeliverOnce {
public:
    explicit DeliverOnce(std::function<void(T)> deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

    void operator()(T value) const {
        if (state_->delivered.exchange(true)) return;
        state_->deliver(std::move(value));
    }

private:
    struct State {
        explicit State(std::function<void(T)> to) : deliver(std::move(to)) {}
        std::function<void(T)> deliver;
        std::atomic<bool> delivered{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace vexu

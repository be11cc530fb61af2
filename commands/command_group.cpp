/*
 * Copies of an Answer share one State, so only the first call through them delivers.
 */
#include "commands/command_group.h"

#include <atomic>

namespace vexu::commands {

struct Answer::State {
    std::function<void(Outcome)> deliver;
    std::atomic<bool> answered{false};
};

Answer::Answer(std::function<void(Outcome)> deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

void Answer::operator()(Outcome outcome) const {
    // exchange tests and sets in one step, so racing threads cannot both pass.
    if (state_->answered.exchange(true)) return;
    state_->deliver(std::move(outcome));
}

}  // namespace vexu::commands

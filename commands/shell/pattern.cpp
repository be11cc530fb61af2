#include "commands/shell/pattern.h"

#include <re2/re2.h>

namespace vexu::commands {

struct Pattern::Compiled {
    explicit Compiled(std::string_view expression, const RE2::Options& options)
        : expression(re2::StringPiece(expression.data(), expression.size()), options) {}
    RE2 expression;
};

namespace {

RE2::Options pattern_options() {
    RE2::Options options;
    // The reason travels back to the caller as a value; nothing goes to the standard error stream.
    options.set_log_errors(false);
    return options;
}

}  // namespace

Pattern::Pattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

Result<Pattern> Pattern::compile(std::string_view expression) {
    auto compiled = std::make_shared<const Compiled>(expression, pattern_options());
    if (!compiled->expression.ok()) return make_error(compiled->expression.error());
    return Pattern(std::move(compiled));
}

bool Pattern::search(std::string_view text) const {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), compiled_->expression);
}

}  // namespace vexu::commands

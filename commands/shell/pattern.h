#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vexu::commands {

// A regular expression whose matching takes time linear in the text and never recurses on it, so that no text
// a page sends, however long, can exhaust a thread's stack. The syntax is RE2's: the common ECMAScript syntax
// (classes, groups, alternation, counted repetition, lazy quantifiers, anchors, \w \d \s \b) means the same;
// backreferences and lookaround do not exist and fail to compile.
class Pattern {
public:
    // Compiles `expression` exactly as written (anchors included); fails with the engine's own reason.
    static Result<Pattern> compile(std::string_view expression);

    // Whether the expression matches somewhere in `text`; its anchors decide where it may match.
    bool search(std::string_view text) const;

private:
    struct Compiled;
    explicit Pattern(std::shared_ptr<const Compiled> compiled);

    // A compiled expression is only read after it is built, so copies of one pattern share it across threads.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vexu::commands

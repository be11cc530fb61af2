#pragma once

namespace vexu::platform {

// Ends the process with `code` at once, after flushing standard output and error. Threads still at work
// (a download, say) are abandoned and no destructors run.
[[noreturn]] void end_process(int code);

}  // namespace vexu::platform

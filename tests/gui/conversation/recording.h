#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vexu::testing {

// The conversation recorded by the recording loop (one JSON event a line) as the fixture keeps it: one step for
// each request to the bridge, in order, with its address, headers and body, the scripts the host ran for it (the
// answers and channel messages addressed to the ids the request named) and its answer, null for the last, which ends
// the program; what differs from run to run is a placeholder; a step that the page sent long after the one before
// carries how long, in whole seconds, as "wait_ms".
nlohmann::json normalise_recording(const std::filesystem::path& record);

}  // namespace vexu::testing

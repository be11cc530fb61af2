// Reads every kind of argument the commands take from arbitrary JSON bodies (and from raw bytes when the text
// is not JSON), as a command would.
#include <cstddef>
#include <cstdint>

#include "commands/bridge/arguments.h"

namespace {

using namespace vexu::commands;

template <class T>
void read_both_ways(const Arguments& arguments, std::string_view key) {
    (void)arguments.required<T>(key);
    (void)arguments.optional<T>(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Invocation invocation;
    invocation.full_name = "plugin:upload|download";
    invocation.command = "download";
    Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) {
        invocation.body = Bytes(data, data + size);
    } else {
        invocation.body = std::move(json);
    }
    Arguments arguments(invocation);
    for (std::string_view key : {"a", "filePath", "onProgress", ""}) {
        read_both_ways<std::string>(arguments, key);
        read_both_ways<bool>(arguments, key);
        read_both_ways<std::int32_t>(arguments, key);
        read_both_ways<std::uint32_t>(arguments, key);
        read_both_ways<std::uint16_t>(arguments, key);
        read_both_ways<std::uint64_t>(arguments, key);
        read_both_ways<Json>(arguments, key);
        read_both_ways<std::vector<std::string>>(arguments, key);
        read_both_ways<std::map<std::string, std::string>>(arguments, key);
        if (auto channel = arguments.channel(key)) channel->send(Json(channel->id()));
    }
    return 0;
}

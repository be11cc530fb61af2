// Reads every kind of argument the commands take from arbitrary JSON bodies, read as the bridge reads them (and
// from raw bytes when the bridge's reader refuses the text), as a command would. The bridge's reader must come
// first: the library alone copies an object's earlier members, recursively, as it adds later ones, so a deep
// enough text overflows the stack while it is still being read.
#include <cstddef>
#include <cstdint>

#include "commands/bridge/arguments.h"
#include "commands/bridge/json_reader.h"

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
    auto json = read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (json) {
        invocation.body = std::move(json).value();
    } else {
        invocation.body = Bytes(data, data + size);
    }
    Arguments arguments(invocation);
    for (std::string_view key : {"a", "filePath", "onProgress", ""}) {
        read_both_ways<std::string>(arguments, key);
        read_both_ways<bool>(arguments, key);
        read_both_ways<std::int32_t>(arguments, key);
        read_both_ways<std::uint32_t>(arguments, key);
        read_both_ways<std::uint16_t>(arguments, key);
        read_both_ways<std::uint64_t>(arguments, key);
        (void)arguments.required_json(key);
        (void)arguments.optional_json(key);
        read_both_ways<std::vector<std::string>>(arguments, key);
        read_both_ways<std::map<std::string, std::string>>(arguments, key);
        if (auto channel = arguments.channel(key)) channel->send(Json(channel->id()));
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/bridge/channel.h"
#include "commands/command_group.h"

namespace vexu::commands {

// Reads a command's named arguments from its JSON body. Every failure carries the text the page sees:
// "invalid args `key` for command `name`: " and the reason.
class Arguments {
public:
    explicit Arguments(const Invocation& invocation) : invocation_(invocation) {}

    // A required argument: missing or null fails.
    template <class T>
    Result<T> required(std::string_view key) const;

    // An optional argument: missing or null gives nothing.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const;

    // An argument of any JSON form, left where it is: missing or null fails. The value lives as long as the
    // invocation. Outside JSON is never copied, since a copy recurses once for every level of nesting.
    Result<const Json*> required_json(std::string_view key) const;

    // As required_json, but missing or null gives a null pointer.
    Result<const Json*> optional_json(std::string_view key) const;

    // A channel argument ("__CHANNEL__:" + id), bound to the web view that sent the command.
    Result<Channel> channel(std::string_view key) const;

    // The failure text for `key` with a reason of the command's own (a value out of range, say).
    Error invalid(std::string_view key, std::string_view reason) const;

private:
    // The value under `key`: a null pointer when missing or null; an error when the body is raw bytes.
    Result<const Json*> lookup(std::string_view key) const;

    const Invocation& invocation_;
};

// Converts one JSON value to T, or gives the reason it cannot.
template <class T>
Result<T> convert_json(const Json& value);

template <>
Result<std::string> convert_json(const Json& value);
template <>
Result<bool> convert_json(const Json& value);
template <>
Result<std::int32_t> convert_json(const Json& value);
template <>
Result<std::uint32_t> convert_json(const Json& value);
template <>
Result<std::uint16_t> convert_json(const Json& value);
template <>
Result<std::uint64_t> convert_json(const Json& value);
template <>
Result<std::vector<std::string>> convert_json(const Json& value);
template <>
Result<std::map<std::string, std::string>> convert_json(const Json& value);
// No conversion to Json itself: it would copy outside JSON, recursively. Read such a value in place with
// Arguments::required_json or optional_json.
template <>
Result<Json> convert_json(const Json& value) = delete;

template <class T>
Result<T> Arguments::required(std::string_view key) const {
    const Json* value = VEXU_TRY(lookup(key));
    if (value == nullptr)
        return invalid(key, "command " + invocation_.command + " missing required key " + std::string(key));
    auto converted = convert_json<T>(*value);
    if (!converted) return invalid(key, converted.error().message);
    return converted;
}

template <class T>
Result<std::optional<T>> Arguments::optional(std::string_view key) const {
    const Json* value = VEXU_TRY(lookup(key));
    if (value == nullptr) return std::optional<T>();
    auto converted = convert_json<T>(*value);
    if (!converted) return invalid(key, converted.error().message);
    return std::optional<T>(std::move(converted).value());
}

}  // namespace vexu::commands

/*
 * Checks a command's named arguments and turns them into C++ values. lookup finds the value inside
 * the invocation's JSON body, a convert_json specialization accepts or refuses its type, and
 * invalid wraps the reason with the key and the command name. The converters know nothing of keys,
 * so their errors hold only the bare reason. Nothing is coerced: the string "5" is not taken as a
 * number.
 */
#include "commands/bridge/arguments.h"

#include <limits>

namespace vexu::commands {
namespace {

// Scalars show their value and containers only their kind, so a large array or object is never
// written into an error. A string needs no added quotes because dump supplies them.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Json& value, std::string_view expected) {
    return make_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// A float is refused even when whole, so 1.0 fails as an invalid type. JSON keeps unsigned and
// signed integers apart, and each form is compared in its own width before the narrowing cast:
// 70000 for u16 exceeds 65535 and fails in the first branch.
template <class T>
Result<T> integer(const Json& value, std::string_view expected) {
    if (!value.is_number_integer()) return invalid_type(value, expected);
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return make_error("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
        return static_cast<T>(n);
    }
    auto n = value.get<std::int64_t>();
    // The upper bound is compared as unsigned, since the maximum of u64 does not fit in int64. The
    // n > 0 test keeps a negative number from turning into a huge one there. For u32, -1 is below
    // the minimum 0 and fails.
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return make_error("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
    return static_cast<T>(n);
}

}  // namespace

template <>
Result<std::string> convert_json(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

template <>
Result<bool> convert_json(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

template <>
Result<std::int32_t> convert_json(const Json& value) {
    return integer<std::int32_t>(value, "i32");
}
template <>
Result<std::uint32_t> convert_json(const Json& value) {
    return integer<std::uint32_t>(value, "u32");
}
template <>
Result<std::uint16_t> convert_json(const Json& value) {
    return integer<std::uint16_t>(value, "u16");
}
template <>
Result<std::uint64_t> convert_json(const Json& value) {
    return integer<std::uint64_t>(value, "u64");
}

// One item of another type fails the whole list, and the error describes that item, not the array.
// An empty array gives an empty vector.
template <>
Result<std::vector<std::string>> convert_json(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> items;
    for (const auto& item : value) {
        if (!item.is_string()) return invalid_type(item, "a string");
        items.push_back(item.get<std::string>());
    }
    return items;
}

template <>
Result<std::map<std::string, std::string>> convert_json(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, std::string> items;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) return invalid_type(item, "a string");
        items.emplace(key, item.get<std::string>());
    }
    return items;
}

Error Arguments::invalid(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + invocation_.command +
                      "`: " + std::string(reason));
}

// The pointer leads into the invocation's own body, so it must not outlive it. A JSON body that is
// not an object counts as having no keys, which lets optional arguments pass and required ones
// fail as missing.
Result<const Json*> Arguments::lookup(std::string_view key) const {
    const auto* json = std::get_if<Json>(&invocation_.body);
    if (json == nullptr)
        return invalid(key, "command " + invocation_.command + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    if (!json->is_object()) return static_cast<const Json*>(nullptr);
    auto it = json->find(std::string(key));
    if (it == json->end() || it->is_null()) return static_cast<const Json*>(nullptr);
    return &*it;
}

Result<const Json*> Arguments::required_json(std::string_view key) const {
    const Json* value = VEXU_TRY(lookup(key));
    if (value == nullptr)
        return invalid(key, "command " + invocation_.command + " missing required key " + std::string(key));
    return value;
}

Result<const Json*> Arguments::optional_json(std::string_view key) const { return lookup(key); }

Result<Channel> Arguments::channel(std::string_view key) const {
    const std::string text = VEXU_TRY(required<std::string>(key));
    // The channel is tied to the document named in this command's headers, so a large message it
    // queues can be fetched only by that document.
    auto channel =
        Channel::parse(text, invocation_.webview, data_owner(invocation_.webview_label, invocation_.headers));
    if (!channel) return invalid(key, channel.error().message);
    return channel;
}

}  // namespace vexu::commands

/*
 * Swaps values that differ between runs for stable names and back again, and reduces scripts,
 * headers and request ids to forms that can be compared. Two tables serve both directions: texts
 * are matched as substrings, numbers as whole runs of digits. Normalising replaces texts before
 * numbers, so digits inside a bound text are already gone when numbers are looked up. Shaping a
 * script expects text that has been normalised first, since it blanks the digits still standing
 * outside placeholders.
 */
#include "tests/support/conversation/placeholders.h"

#include <algorithm>
#include <regex>

#include "base/text.h"

namespace vexu::testing::conversation {
namespace {

// Runs `replace` over every whole number in `text` that stands outside a placeholder's name.
template <typename Replace>
std::string map_numbers(std::string_view text, Replace replace) {
    // The placeholder alternative comes first, so "<id 3>" is consumed whole and its 3 never
    // reaches `replace`; in "<id 3> 42" only 42 does.
    static const std::regex token("<[^<>\\s]*( [0-9]+)?>|[0-9]+");
    std::string out;
    // The regex iterator and `last` point into this copy, so it has to outlive the loop.
    std::string input(text);
    auto last = input.cbegin();
    for (std::sregex_iterator it(input.begin(), input.end(), token), end; it != end; ++it) {
        const auto& match = *it;
        out.append(last, match[0].first);
        std::string found = match.str();
        out += found.front() == '<' ? found : replace(found);
        last = match[0].second;
    }
    out.append(last, input.cend());
    return out;
}

}  // namespace

void Placeholders::bind_text(std::string name, std::string value) {
    // An empty value marks no place in a text, so it is not bound; an earlier binding of the same
    // name stays.
    if (value.empty()) return;
    for (auto& [bound, text] : texts_)
        if (bound == name) {
            text = std::move(value);
            return;
        }
    texts_.emplace_back(std::move(name), std::move(value));
}

// Keyed by the number: binding the same number again replaces its name.
void Placeholders::bind_number(std::string name, std::uint64_t value) { numbers_[value] = std::move(name); }

std::string Placeholders::id(std::uint64_t value) {
    if (auto it = numbers_.find(value); it != numbers_.end()) return it->second;
    // The counter moves only here, so numbers named through bind_number() use up no K.
    std::string name = "<id " + std::to_string(next_id_++) + ">";
    numbers_[value] = name;
    return name;
}

std::optional<std::string> Placeholders::value_of(std::string_view name) const {
    for (const auto& [bound, text] : texts_)
        if (bound == name) return text;
    for (const auto& [number, bound] : numbers_)
        if (bound == name) return std::to_string(number);
    return std::nullopt;
}

std::string Placeholders::normalise(std::string_view text) const {
    auto texts = texts_;
    // With "/a" and "/a/b" both bound, replacing "/a" first would break up "/a/b" and its own name
    // would never appear. Texts of equal length keep their binding order.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    std::string out(text);
    for (const auto& [name, value] : texts) out = replace_all(std::move(out), value, name);
    return map_numbers(out, [&](const std::string& number) {
        // Any 19 digits fit into 64 bits, so std::stoull cannot throw here; a longer number stays
        // as written.
        if (number.size() > 19) return number;
        auto it = numbers_.find(std::stoull(number));
        return it == numbers_.end() ? number : it->second;
    });
}

std::string Placeholders::fill(std::string_view text) const {
    std::string out(text);
    for (const auto& [name, value] : texts_) out = replace_all(std::move(out), name, value);
    // The closing bracket belongs to the name, so "<id 1>" does not match inside "<id 12>".
    for (const auto& [number, name] : numbers_) out = replace_all(std::move(out), name, std::to_string(number));
    return out;
}

std::string shape_of_script(std::string_view normalised) {
    return map_numbers(normalised, [](const std::string&) { return std::string("<n>"); });
}

nlohmann::json fold_scripts(const std::vector<std::string>& scripts) {
    nlohmann::json folded = nlohmann::json::array();
    // Only neighbours are compared: a, a, b, a folds to a, b, a.
    for (const auto& script : scripts)
        if (folded.empty() || folded.back() != script) folded.push_back(script);
    return folded;
}

std::vector<std::uint64_t> ids_of_request(const nlohmann::json& headers, std::string_view body) {
    std::vector<std::uint64_t> ids;
    // A header counts only when it is all digits and at most 19 long, which keeps std::stoull from
    // throwing. An id named twice is listed twice.
    for (const char* name : {"Host-Callback", "Host-Error"})
        if (auto value = header_value(headers, name);
            value && !value->empty() && value->size() < 20 && std::all_of(value->begin(), value->end(), ::isdigit))
            ids.push_back(std::stoull(*value));
    static const std::regex channel("__CHANNEL__:([0-9]{1,19})");
    std::string text(body);
    for (std::sregex_iterator it(text.begin(), text.end(), channel), end; it != end; ++it)
        ids.push_back(std::stoull((*it)[1].str()));
    // With exceptions off, a body that is not JSON gives a discarded value, which is not an object
    // and so adds no id.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object() && json.contains("id") && json["id"].is_number_unsigned())
        ids.push_back(json["id"].get<std::uint64_t>());
    return ids;
}

std::optional<std::uint64_t> id_called_by(std::string_view script) {
    static const std::regex call("window\\['_([0-9]{1,19})'\\]");
    std::string text(script);
    std::smatch match;
    if (!std::regex_search(text, match, call)) return std::nullopt;
    return std::stoull(match[1].str());
}

std::optional<std::string> header_value(const nlohmann::json& headers, std::string_view name) {
    const std::string wanted = ascii_lowercase(name);
    for (const auto& header : headers)
        if (ascii_lowercase(header[0].get<std::string>()) == wanted) return header[1].get<std::string>();
    return std::nullopt;
}

nlohmann::json normalise_headers(const nlohmann::json& headers, const Placeholders& placeholders) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& header : headers)
        out.push_back({header[0].get<std::string>(), placeholders.normalise(header[1].get<std::string>())});
    // A stable sort keeps repeated headers of one name in the order they arrived.
    std::stable_sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return ascii_lowercase(a[0].get<std::string>()) < ascii_lowercase(b[0].get<std::string>());
    });
    return out;
}

}  // namespace vexu::testing::conversation

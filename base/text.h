#pragma once

#include <string>
#include <string_view>

// Text rules that every layer needs and that do not depend on the system.
namespace vexu {

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stands for itself.
std::string percent_decode(std::string_view text);

// `text` with every occurrence of `from` replaced by `to`, left to right, never looking again inside what was put
// in. An empty `from` changes nothing.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The case rules of protocols, header names, schemes, hosts, labels and file names: A-Z and a-z alone. std::tolower
// follows the C locale, which may fold other bytes too (or split a UTF-8 sequence), so none of ours uses it.
template <class Char>
constexpr Char ascii_lower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}
template <class Char>
constexpr Char ascii_upper(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

std::string ascii_lowercase(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace vexu

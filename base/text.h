#pragma once

#include <string>
#include <string_view>

// Text rules that every layer needs and that do not depend on the system.
namespace vexu {

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stands for itself.
std::string percent_decode(std::string_view text);

}  // namespace vexu

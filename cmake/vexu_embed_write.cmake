# Writes the header and source file of one embedded text (see vexu_embed.cmake); run as
#   cmake -DNAME=… -DSOURCE=… -DHEADER=… -DCODE=… -DINCLUDED=… -P vexu_embed_write.cmake
# The output holds the bytes and the name alone, no path or time, so every build of a commit writes the same.
file(READ ${SOURCE} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Every byte as a hex escape, so that no byte is read as anything but itself (a quote, a backslash, a line end);
# an escape ends where the next begins. Twenty bytes a line keep the file readable.
set(lines "")
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 40 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
  string(APPEND lines "\n    \"${chunk}\"")
  math(EXPR at "${at} + 40")
endwhile()
if(lines STREQUAL "")
  set(lines "\n    \"\"")
endif()

file(WRITE ${HEADER} "#pragma once

#include <string_view>

namespace vexu::embedded {

std::string_view ${NAME}() noexcept;

}  // namespace vexu::embedded
")

file(WRITE ${CODE} "#include \"${INCLUDED}\"

namespace vexu::embedded {
namespace {

// The literal's own NUL follows the text.
constexpr char kBytes[] =${lines};
static_assert(sizeof kBytes == ${size} + 1);

}  // namespace

std::string_view ${NAME}() noexcept { return {kBytes, ${size}}; }

}  // namespace vexu::embedded
")

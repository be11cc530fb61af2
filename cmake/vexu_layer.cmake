# The layers of the program, each a folder of the source tree, see one another in one direction only (see the
# README's dependency rule). A library of a layer gets an include root of its own that holds nothing but a link
# to its layer's folder, so that its code and the code of the layers above it write `#include "layer/file.h"`,
# and code that includes a layer it has not declared fails to compile.
#
#   vexu_layer(TARGET LAYER folder [DEPENDS library...])
#
# DEPENDS names the libraries of lower layers (or of the same layer) whose headers the library's own headers and
# code may include; they become PUBLIC, so that what includes this library sees them too.
function(vexu_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER" "DEPENDS")
  if(NOT arg_LAYER)
    message(FATAL_ERROR "vexu_layer(${target}): LAYER is required")
  endif()
  set(root "${CMAKE_BINARY_DIR}/layers/${arg_LAYER}")
  if(NOT EXISTS "${root}/${arg_LAYER}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${arg_LAYER}" "${root}/${arg_LAYER}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
  if(arg_DEPENDS)
    target_link_libraries(${target} PUBLIC ${arg_DEPENDS})
  endif()
endfunction()

# What every Windows program of ours carries, whoever declares it: included before the folders declare their
# targets.
#
# The load configuration of platform/windows/program/load_config.c, which has the loader take the DLLs a program
# imports from the system directory only, not from the folder the program runs from. Every executable links its
# object, and the link ends by pointing the image's load-configuration entry at it (cmake/pe-load-config), which
# fails for a program without it.
add_library(vexu_load_config OBJECT ${PROJECT_SOURCE_DIR}/platform/windows/program/load_config.c)
set(executable "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
link_libraries("$<${executable}:vexu_load_config>" "$<${executable}:-Wl,--require-defined=_load_config_used>")
foreach(language C CXX)
  set(CMAKE_${language}_LINK_EXECUTABLE ${CMAKE_${language}_LINK_EXECUTABLE}
      "${PROJECT_SOURCE_DIR}/cmake/pe-load-config <TARGET>")
endforeach()

# No path of the build machine in a program: the source locations that failure reports name are relative to the
# source folder.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/= -fmacro-prefix-map=${PROJECT_BINARY_DIR}/=)

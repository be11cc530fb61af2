# What makes a program the same file byte for byte whoever builds it from the same commit, wherever and whenever
# (scripts/reproduce checks it). The compilers and the page's build already depend on nothing but their input;
# what is left is what the tools would otherwise record about the build itself.

# Archives without members' time stamps, owners and modes. Debian's binutils write them so by default; saying so
# keeps it true with any binutils, and the link-time-optimisation archives (gcc-ar) included.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  if(CMAKE_${lang}_COMPILER_AR AND CMAKE_${lang}_COMPILER_RANLIB)
    set(CMAKE_${lang}_ARCHIVE_CREATE_IPO "\"${CMAKE_${lang}_COMPILER_AR}\" crD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND_IPO "\"${CMAKE_${lang}_COMPILER_AR}\" rD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH_IPO "\"${CMAKE_${lang}_COMPILER_RANLIB}\" -D <TARGET>")
  endif()
endforeach()

# A Windows program's header carries the time it was linked unless told not to; it is left at zero, and the
# program runs the same.
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The program names its own source files in a fatal report (std::source_location), and the compiler writes them
# as it was given them: absolute, so the builder's folders would travel in the program. A release build names
# them from the top of the source tree, and the files generated into the build folder as build/...; the other
# builds keep the absolute names, which debuggers and sanitizer reports open directly. GCC tries the later map
# first, which matters when the build folder lies inside the source tree (build/release).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
endif()

# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which std::thread needs).
# The programs run here under Wine: cmake/wine-run is the emulator that ctest and test discovery start them with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The libraries Debian ships no Windows build of are cross-built from its source packages into prefixes of
# their own (scripts/windows-deps); only those and MinGW's own folder are searched, never the build machine's.
set(VEXU_WINDOWS_DEPS "" CACHE STRING "Prefixes of the cross-built libraries (scripts/windows-deps prints them)")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VEXU_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C and C++ runtimes, so that they start without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

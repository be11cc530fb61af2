# How a Release build (the release and bench presets, and the benchmarks' test variant) is made small: the
# optimiser sees across our libraries (link-time optimisation), every function and object sits in a section of
# its own so that the linker drops what nothing reaches, and the optimisation level is -O2, not CMake's -O3,
# whose extra inlining and unrolling made the program a fifth larger with no gain the benchmarks show. GCC
# still lays out what it knows to be cold (error paths, start-up code it sees run once) for size.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT VEXU_BUILD_FUZZERS)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT vexu_lto_supported LANGUAGES C CXX)
  if(vexu_lto_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
  string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections -Wl,-O1)
endif()

# How a Release build (the release and bench presets, and the benchmarks' test variant) is made small: the
# optimiser sees across our libraries (link-time optimisation), every function and object sits in a section of
# its own so that the linker drops what nothing reaches, and the optimisation level is -O2, not CMake's -O3,
# whose extra inlining and unrolling made the program a fifth larger with no gain the benchmarks show; the code
# that runs once or seldom is compiled for size (below).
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
  # Code that runs once at start-up or seldom (the host, the platform's calls, the window, the page files'
  # server) is compiled for size; the bridge and the command groups, where a download's every piece passes,
  # keep -O2. Called once every folder has declared its targets. Not for Windows: MinGW-w64's GCC 12 stops with
  # an internal error (in binds_to_current_def_p, during dead-store elimination) when one link-time-optimised
  # program holds code compiled with -Os and with -O2, so the Windows programs are -O2 throughout.
  function(vexu_compile_cold_code_for_size)
    foreach(target vexu_host vexu_attribution vexu_platform_linux vexu_platform_shared vexu_platform_authenticode vexu_platform_authenticode_openssl vexu_webview_api vexu_webview_gtk vexu_assets vexu_base)
      if(TARGET ${target})
        target_compile_options(${target} PRIVATE -Os)
      endif()
    endforeach()
  endfunction()
  if(NOT WIN32)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vexu_compile_cold_code_for_size)
  endif()
endif()

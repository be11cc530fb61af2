# libFuzzer targets and their short runs. A fuzzing build (VEXU_BUILD_FUZZERS, clang) instruments everything it
# compiles with AddressSanitizer and UndefinedBehaviorSanitizer (the flags are set once, in the top-level
# CMakeLists.txt); a target adds libFuzzer's own main.
#
#   vexu_fuzz_target(NAME SOURCES file... [LIBRARIES library...] [MAX_LEN bytes] [SEEDS folder...]
#                    [ENVIRONMENT NAME=value...] [PROPERTIES test properties...])
#
# The target is vexu_fuzz_NAME and joins the build target vexu_fuzzers. Its ctest test, fuzz.NAME with the label
# "fuzz", runs VEXU_FUZZ_RUNS inputs of at most MAX_LEN bytes (4096 unless given), seeded from seeds/NAME beside
# the CMakeLists.txt when that folder exists and from the SEEDS folders; new inputs go to a corpus in the build
# folder, never into the source tree.
set(VEXU_FUZZ_RUNS 20000 CACHE STRING "Inputs each fuzz test runs")
if(VEXU_BUILD_FUZZERS AND NOT TARGET vexu_fuzzers)
  add_custom_target(vexu_fuzzers)
endif()

function(vexu_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAX_LEN" "SOURCES;LIBRARIES;SEEDS;ENVIRONMENT;PROPERTIES")
  set(target vexu_fuzz_${name})
  add_executable(${target} ${arg_SOURCES})
  if(arg_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  endif()
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vexu_fuzzers ${target})

  set(max_len 4096)
  if(arg_MAX_LEN)
    set(max_len ${arg_MAX_LEN})
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${arg_SEEDS})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    list(PREPEND seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${target} -runs=${VEXU_FUZZ_RUNS} -seed=1 -max_len=${max_len} -rss_limit_mb=2048
                   -print_final_stats=1 ${corpus} ${seeds})
  set(environment UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ${arg_ENVIRONMENT})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz ENVIRONMENT "${environment}" ${arg_PROPERTIES})
endfunction()

# GoogleTest programs and their ctest tests, each named and labelled the same way.
#
#   vexu_test(TARGET SOURCES file... [LIBRARIES library...] LABEL unit|gui|e2e [OWN_DISPLAY]
#             [PROPERTIES test properties...])
#
# LABEL says what a test needs: "unit" runs without a window; "gui" opens a real window (under Xvfb when there
# is no display); "e2e" is a whole installation in a window against the local update server, and carries "gui"
# too, so that `ctest -L gui` still selects every test that opens a window.
#
# Each test of the program becomes a ctest test of its own, named as gtest names it: parametrised cases keep the
# names their suites give them (NO_PRETTY_VALUES), so that no printed parameter, which may hold bytes and heap
# addresses that change from build to build, ends up in a name. OWN_DISPLAY instead runs the whole program as
# one test, named TARGET, on a new screen of its own, for tests whose real key presses and drags must go to
# their own window.
function(vexu_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_DISPLAY" "LABEL" "SOURCES;LIBRARIES;PROPERTIES")
  if(arg_LABEL STREQUAL "unit" OR arg_LABEL STREQUAL "gui")
    set(labels ${arg_LABEL})
  elseif(arg_LABEL STREQUAL "e2e")
    set(labels gui e2e)
  else()
    message(FATAL_ERROR "vexu_test(${target}): LABEL must be unit, gui or e2e")
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)

  if(arg_OWN_DISPLAY)
    add_test(NAME ${target}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display --own-display $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" ${arg_PROPERTIES})
  else()
    list(GET labels 0 first_label)
    # A cross-built program runs under its emulator (Wine), which is slow to start the first time; its tests are
    # listed when ctest runs, not on every build.
    if(CMAKE_CROSSCOMPILING)
      set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 180)
    else()
      set(discovery DISCOVERY_TIMEOUT 30)
    endif()
    gtest_discover_tests(${target} NO_PRETTY_VALUES ${discovery} TEST_LIST ${target}_tests
                         PROPERTIES LABELS ${first_label} ${arg_PROPERTIES})
    # The discovered tests' properties pass through a generated script that splits a list of labels into
    # separate words, so a second label is set by a script of ours that ctest reads after the discovered tests.
    list(LENGTH labels label_count)
    if(label_count GREATER 1)
      set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
      file(WRITE ${label_script}
           "if(${target}_tests)\n"
           "  set_tests_properties(\${${target}_tests} PROPERTIES LABELS \"${labels}\")\n"
           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    endif()
  endif()
endfunction()

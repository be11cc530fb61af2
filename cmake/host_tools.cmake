# The programs a build runs on the build machine itself: the asset-table generator, the access-table resolver
# and, for the tests, the tool that counter-signs the signed test programs. A cross build cannot run what it
# builds, so it takes them from a build of this machine's (any preset of this tree), under the same target names,
# and every rule that runs them stays as it is.
set(VEXU_HOST_TOOLS "" CACHE PATH "A build folder of the build machine's whose tools a cross build runs")
if(NOT VEXU_HOST_TOOLS)
  message(FATAL_ERROR "A cross build needs VEXU_HOST_TOOLS: the folder of a build for this machine "
                      "(scripts/build-windows makes one)")
endif()
set(tools assets/generate_asset_table commands/acl/vexu-acl-resolve)
if(VEXU_BUILD_TESTS)
  list(APPEND tools tests/fixtures/signing/vexu-countersign)
endif()
foreach(tool ${tools})
  get_filename_component(name ${tool} NAME)
  if(NOT EXISTS ${VEXU_HOST_TOOLS}/${tool})
    message(FATAL_ERROR "${VEXU_HOST_TOOLS} has no ${tool}: build its targets ${name} first")
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${VEXU_HOST_TOOLS}/${tool})
endforeach()

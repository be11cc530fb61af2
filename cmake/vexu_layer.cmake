# The program's libraries see one another as cmake/layers.txt says and in no other way. Each unit of the rule (a
# folder of the code) gets an include root of its own in the build folder that holds links to its own files
# only, not to the units below it, so that `#include "platform/process.h"` finds the interface while
# `#include "platform/linux/descriptor.h"` finds nothing unless the includer's unit names platform/linux. The
# repository's root is no include directory: a library compiles with its own unit's root and the roots of the
# units its line names, and links their code.
#
#   vexu_layer(TARGET UNIT unit [PROVIDES unit] [USES unit...] [PUBLIC library...] [PRIVATE library...]
#              [LINKS target...])
#
# UNIT is the unit TARGET's sources belong to. PROVIDES names the unit whose code TARGET is when that is not its
# own: a back end is the code of its layer's interface, and what links it sees that interface only. USES narrows
# the rule's line for a library that needs less than its unit may (it must stay within the line). PUBLIC names
# other libraries (third-party or the system's) that the unit's headers need: every library that includes them
# gets them too. PRIVATE ones are for TARGET's own sources. LINKS adds the code of a library of ours that TARGET
# calls through an interface it sees anyway (the host links the web view's back end): its headers stay out of
# reach.
#
# What links TARGET from outside the layers (a test, a program) sees the headers of TARGET's unit and of every
# unit they may reach through the rule. TARGET_headers gives the same view of TARGET's own unit without its
# code: tests of a back end's internals and the fuzz targets, which compile a unit's sources themselves, name it.

set(VEXU_LAYER_RULE ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEXU_LAYER_RULE})
set(VEXU_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(_vexu_unit_key unit out)
  string(REPLACE "/" "_" key "${unit}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Reads the rule's unit lines into the global properties VEXU_UNITS and VEXU_UNIT_USES_<key>.
function(_vexu_read_layer_rule)
  file(STRINGS ${VEXU_LAYER_RULE} lines)
  set(units "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#.*)?$" OR line MATCHES "^<")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z0-9_/-]+):(.*)$")
      message(FATAL_ERROR "${VEXU_LAYER_RULE}: cannot read the line \"${line}\"")
    endif()
    set(unit ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "[^ \t]+" uses "${CMAKE_MATCH_2}")
    list(APPEND units ${unit})
    _vexu_unit_key(${unit} key)
    set_property(GLOBAL PROPERTY VEXU_UNIT_USES_${key} "${uses}")
  endforeach()
  foreach(unit IN LISTS units)
    _vexu_unit_key(${unit} key)
    get_property(uses GLOBAL PROPERTY VEXU_UNIT_USES_${key})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST units)
        message(FATAL_ERROR "${VEXU_LAYER_RULE}: ${unit} names ${used}, which is no unit of the rule")
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY VEXU_UNITS "${units}")
endfunction()
_vexu_read_layer_rule()

# Links into DESTINATION each entry of the source folder FOLDER that is no unit of its own, going down into a
# folder that holds a unit deeper down.
function(_vexu_stage_folder folder destination)
  get_property(units GLOBAL PROPERTY VEXU_UNITS)
  # A file added to the folder must be linked too, so its listing is checked on every build.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
       ${PROJECT_SOURCE_DIR}/${folder}/*)
  file(MAKE_DIRECTORY ${destination})
  foreach(entry IN LISTS entries)
    set(path ${folder}/${entry})
    if(path IN_LIST units)
      continue()
    endif()
    set(holds_unit FALSE)
    foreach(unit IN LISTS units)
      string(FIND "${unit}" "${path}/" at)
      if(at EQUAL 0)
        set(holds_unit TRUE)
      endif()
    endforeach()
    if(holds_unit)
      _vexu_stage_folder(${path} ${destination}/${entry})
    else()
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${destination}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The include root of UNIT, or of another folder of the tree (the tests'), made anew once a configuration so that
# it holds no link to a removed file.
function(vexu_unit_root unit out)
  _vexu_unit_key(${unit} key)
  set(root ${VEXU_INCLUDE_ROOTS}/${key})
  get_property(staged GLOBAL PROPERTY VEXU_UNIT_STAGED_${key})
  if(NOT staged)
    file(REMOVE_RECURSE ${root})
    _vexu_stage_folder(${unit} ${root}/${unit})
    set_property(GLOBAL PROPERTY VEXU_UNIT_STAGED_${key} TRUE)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# UNIT and every unit it reaches through the rule.
function(_vexu_unit_closure unit out)
  set(closure ${unit})
  set(pending ${unit})
  while(pending)
    list(POP_FRONT pending current)
    _vexu_unit_key(${current} key)
    get_property(uses GLOBAL PROPERTY VEXU_UNIT_USES_${key})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST closure)
        list(APPEND closure ${used})
        list(APPEND pending ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The include roots of UNITS and the libraries their headers need, for a target's SCOPE.
function(_vexu_see target scope)
  foreach(unit IN LISTS ARGN)
    vexu_unit_root(${unit} root)
    target_include_directories(${target} ${scope} ${root})
    _vexu_unit_key(${unit} key)
    get_property(libraries GLOBAL PROPERTY VEXU_UNIT_PUBLIC_${key})
    if(libraries)
      target_link_libraries(${target} ${scope} ${libraries})
    endif()
  endforeach()
endfunction()

function(vexu_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UNIT;PROVIDES" "USES;PUBLIC;PRIVATE;LINKS")
  get_property(units GLOBAL PROPERTY VEXU_UNITS)
  if(NOT arg_UNIT OR NOT arg_UNIT IN_LIST units)
    message(FATAL_ERROR "vexu_layer(${target}): UNIT must be a unit of ${VEXU_LAYER_RULE}, not \"${arg_UNIT}\"")
  endif()
  set(unit ${arg_UNIT})
  _vexu_unit_key(${unit} key)
  get_property(allowed GLOBAL PROPERTY VEXU_UNIT_USES_${key})
  set(uses ${allowed})
  if(arg_USES)
    foreach(used IN LISTS arg_USES)
      if(NOT used IN_LIST allowed)
        message(FATAL_ERROR "vexu_layer(${target}): ${unit} may not use ${used} (${VEXU_LAYER_RULE})")
      endif()
    endforeach()
    set(uses ${arg_USES})
  endif()
  set(provides ${unit})
  if(arg_PROVIDES)
    set(provides ${arg_PROVIDES})
  endif()
  # What the unit's headers need reaches every library that includes them.
  if(arg_PUBLIC)
    get_property(public GLOBAL PROPERTY VEXU_UNIT_PUBLIC_${key})
    list(APPEND public ${arg_PUBLIC})
    list(REMOVE_DUPLICATES public)
    set_property(GLOBAL PROPERTY VEXU_UNIT_PUBLIC_${key} "${public}")
  endif()

  get_target_property(type ${target} TYPE)
  _vexu_see(${target} PRIVATE ${unit} ${uses})
  if(arg_PRIVATE)
    target_link_libraries(${target} PRIVATE ${arg_PRIVATE})
  endif()
  # Code is linked without its usage requirements, which would hand this library the include roots of
  # everything the used library reaches.
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
    foreach(used IN LISTS uses)
      _vexu_unit_key(${used} used_key)
      get_property(code GLOBAL PROPERTY VEXU_UNIT_CODE_${used_key})
      if(code AND NOT code STREQUAL target)
        target_link_libraries(${target} PRIVATE $<LINK_ONLY:${code}>)
      endif()
    endforeach()
  endif()
  foreach(linked IN LISTS arg_LINKS)
    get_target_property(linked_unit ${linked} VEXU_PROVIDES)
    if(NOT linked_unit OR NOT (linked_unit IN_LIST uses OR linked_unit STREQUAL unit))
      message(FATAL_ERROR "vexu_layer(${target}): ${linked} is the code of ${linked_unit}, which ${unit} may not use")
    endif()
    target_link_libraries(${target} PRIVATE $<LINK_ONLY:${linked}>)
  endforeach()

  # The unit's own view: its root and every unit it may reach through what it uses.
  set(internal ${unit})
  foreach(used IN LISTS uses)
    _vexu_unit_closure(${used} closure)
    list(APPEND internal ${closure})
  endforeach()
  list(REMOVE_DUPLICATES internal)
  if(NOT type STREQUAL "EXECUTABLE")
    # What links this library from outside the layers sees what its headers may reach; what links a back end
    # sees the interface it provides.
    set(reach ${internal})
    if(NOT provides STREQUAL unit)
      _vexu_unit_closure(${provides} reach)
    endif()
    _vexu_see(${target} INTERFACE ${reach})
    _vexu_unit_key(${provides} provides_key)
    get_property(code GLOBAL PROPERTY VEXU_UNIT_CODE_${provides_key})
    # An object library's code goes into the library that holds its objects, not into each of its users.
    if(NOT code AND type STREQUAL "STATIC_LIBRARY")
      set_property(GLOBAL PROPERTY VEXU_UNIT_CODE_${provides_key} ${target})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES VEXU_UNIT ${unit} VEXU_PROVIDES ${provides})

  # The same view without the code, for the tests of the unit's internals.
  add_library(${target}_headers INTERFACE)
  _vexu_see(${target}_headers INTERFACE ${internal})
endfunction()

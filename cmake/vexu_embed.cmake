# Text files compiled into a library byte for byte: the scripts the program hands its web view live as .js files
# that the page's type checker reads, and reach the program through this.
#
#   vexu_embed_text(TARGET NAME FILE)
#
# gives TARGET the header "FILE.h", named from the top of the source tree (commands/bridge/start_script.js.h), which
# declares `std::string_view vexu::embedded::NAME()`: the bytes of FILE (relative to the calling folder) exactly
# as they are on disk, with a NUL after the last one that the view does not count, for the C interfaces that take
# a string. The header sits in its file's folder, so the code beside the file includes it as one of its own; it
# is TARGET's alone (a PRIVATE include root). FILE is read at build time: a change to it rebuilds what uses it.
# TARGET is declared in the calling folder, since a custom command's rule belongs to the folder that declares it.
set(VEXU_EMBED_WRITER ${CMAKE_CURRENT_LIST_DIR}/vexu_embed_write.cmake)

function(vexu_embed_text target name file)
  if(NOT name MATCHES "^[a-z_][a-z0-9_]*$")
    message(FATAL_ERROR "vexu_embed_text(${target} ${name}): NAME must be a snake_case identifier")
  endif()
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "vexu_embed_text(${target} ${name}): ${file} does not exist")
  endif()
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE included)
  set(root ${CMAKE_BINARY_DIR}/embedded/${target})
  set(header ${root}/${included}.h)
  set(code ${root}/${included}.cpp)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DSOURCE=${source} -DHEADER=${header} -DCODE=${code}
            -DINCLUDED=${included}.h
            -P ${VEXU_EMBED_WRITER}
    DEPENDS ${source} ${VEXU_EMBED_WRITER}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${code})
  target_include_directories(${target} PRIVATE ${root})
endfunction()

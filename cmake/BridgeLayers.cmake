# The plug-in's code is a stack of libraries, one per folder of plugin/, each
# linking only the layers below it:
#
#   proto  <-  net  <-  link  <-  processor  <-  editor
#   proto  <-  capture  <-  outbox  <-  link
#
# A layer's headers are included as "<layer>/<File>.h". Each layer has an
# include folder of its own in the build tree holding a single entry, a link
# named after the layer that points at the layer's source folder; a library
# sees its own include folder and those of the layers it links, and no other.
# An include that runs upwards (link/ including a processor/ header, say)
# therefore does not compile.

# bridge_layer(<layer> [USES <target>...] SOURCES <file>...): the library
# bridge_<layer> of the calling folder's files, with the project's warnings,
# publicly linking what it USES.
function(bridge_layer layer)
    cmake_parse_arguments(LAYER "" "" "USES;SOURCES" ${ARGN})
    set(target bridge_${layer})
    add_library(${target} STATIC ${LAYER_SOURCES})

    set(include_root "${PROJECT_BINARY_DIR}/layers/${layer}")
    file(MAKE_DIRECTORY "${include_root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${include_root}/${layer}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${include_root}")

    target_link_libraries(${target} PUBLIC ${LAYER_USES})
    bridge_warnings(${target})
endfunction()

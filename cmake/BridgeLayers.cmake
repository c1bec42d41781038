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
#
# That holds for the files a layer compiles, and for the headers they reach.
# A header that none of its layer's own files includes is compiled only with
# the include folders of whatever includes it, a layer above or a tool, which
# see more. So every header is also compiled on its own, with exactly the
# include folders, definitions and options of its layer's files
# (bridge_layer_headers below): the build fails on an upward include in any
# header, whoever includes it.
#
# Neither check sees an include that names a path of its own, such as
# "../processor/EditorFeed.h", found beside the including file whatever the
# library links: those are refused before the layer compiles
# (BridgeIncludePaths.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/BridgeIncludePaths.cmake)

# bridge_layer(<layer> [USES <target>...] SOURCES <file>...): the library
# bridge_<layer> of the calling folder's files, with the project's warnings,
# publicly linking what it USES, its .cpp files listed by absolute path in its
# property BRIDGE_SOURCES; bridge_<layer>_headers, which compiles each
# of the layer's headers on its own; and the refusal of paths of their own
# in the folder's includes.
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

    # The layer's own sources, by absolute path, for a test that compiles
    # them again under flags of its own (BRIDGE_SOURCES of the target).
    set(own_sources)
    foreach(source IN LISTS LAYER_SOURCES)
        if(source MATCHES "\\.cpp$")
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND own_sources "${source}")
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY BRIDGE_SOURCES "${own_sources}")
    bridge_refuse_include_paths(${target} "${CMAKE_CURRENT_SOURCE_DIR}" ${LAYER_SOURCES})

    # The fuzz build compiles the protocol and network layers with flags of
    # its own; their headers are the main build's business, as the warnings are.
    if(BRIDGE_LIBRARIES_ONLY)
        return()
    endif()
    set(headers)
    foreach(source IN LISTS LAYER_SOURCES)
        if(source MATCHES "\\.(h|hh|hpp)$")
            if(IS_ABSOLUTE "${source}")
                file(RELATIVE_PATH source "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
            endif()
            list(APPEND headers "${layer}/${source}")
        endif()
    endforeach()
    bridge_layer_headers(${target}_headers ${layer} HEADERS ${headers})
    set_property(GLOBAL APPEND PROPERTY BRIDGE_LAYER_HEADER_CHECKS ${target}_headers)
endfunction()

# bridge_layer_headers(<target> <layer> [EXCLUDE_FROM_ALL] HEADERS <header>...):
# the object library <target>, one file of the build tree per header, which
# includes that header, written as it is given, and nothing else. It compiles
# with what bridge_<layer>'s own files compile with, read from that target
# when the build is generated (so that settings made after bridge_layer(),
# such as bridge_plugin_layer()'s definitions, count): the include folders
# (its own, those of the layers it links, JUCE's, and any private ones), the
# definitions and the options. It links nothing, so it sees no more than
# that. JUCE's folder stays a system folder through the -isystem among the
# options, which a -I of the same folder does not override; a private folder
# the layer marks as a system one (the processor's VST3 SDK) is an ordinary
# one here, which finds the same headers.
function(bridge_layer_headers target layer)
    cmake_parse_arguments(CHECK "EXCLUDE_FROM_ALL" "" "HEADERS" ${ARGN})
    set(exclude)
    if(CHECK_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()
    add_library(${target} OBJECT ${exclude})
    foreach(header IN LISTS CHECK_HEADERS)
        set(name "${header}")
        if(IS_ABSOLUTE "${name}")
            file(RELATIVE_PATH name "${CMAKE_CURRENT_BINARY_DIR}" "${name}")
        endif()
        string(MAKE_C_IDENTIFIER "${name}" name)
        set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}/${name}.cpp")
        # Written only when it changes, so that configuring again rebuilds nothing.
        file(CONFIGURE OUTPUT "${source}" CONTENT
            "// ${header} on its own, with the include folders of bridge_${layer}'s files.\n#include \"${header}\"\n"
            @ONLY)
        target_sources(${target} PRIVATE "${source}")
    endforeach()

    set(layer_target bridge_${layer})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${layer_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${layer_target},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${layer_target},COMPILE_OPTIONS>)
endfunction()

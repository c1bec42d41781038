# A layer's files include headers through the include folders its library
# sees, as "<layer>/<File>.h". An include that names a path of its own does
# not go through them: "../processor/EditorFeed.h" is found beside the
# including file whatever the library links, an absolute path wherever it
# points. Such an include is refused.
#
# Included (by BridgeLayers.cmake), this file gives
# bridge_refuse_include_paths(), which makes the check a step of a target's
# build. Run as a script, it is the check:
#
#   cmake -DFOLDER=<folder> -P cmake/BridgeIncludePaths.cmake
#
# It reads every C, C++ and Objective-C file under <folder>, names each
# include of a path through ".." or of an absolute path, and fails if it
# found one.

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(BRIDGE_INCLUDE_PATHS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

    # bridge_refuse_include_paths(<target> <folder> <file>...): <target>
    # builds only once no file under <folder> includes a path of its own; the
    # check runs again whenever one of <file> (the folder's sources) changes.
    function(bridge_refuse_include_paths target folder)
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.include-paths")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -P ${BRIDGE_INCLUDE_PATHS_SCRIPT}
            COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
            DEPENDS ${ARGN} ${BRIDGE_INCLUDE_PATHS_SCRIPT}
            COMMENT "Looking for includes by path in ${folder}"
            VERBATIM)
        target_sources(${target} PRIVATE "${stamp}")
    endfunction()
    return()
endif()

# Run as a script. Symbolic links are not followed (a layer's include folder
# holds one that points back into the tree).
cmake_minimum_required(VERSION 3.22)
if(NOT IS_DIRECTORY "${FOLDER}")
    message(FATAL_ERROR "usage: cmake -DFOLDER=<folder> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

set(patterns)
foreach(extension IN ITEMS h hh hpp inl c cc cpp cxx m mm)
    list(APPEND patterns "${FOLDER}/*.${extension}")
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${patterns})
list(SORT sources)

set(refused 0)
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "[<\"]([^\">]*)[\">]")
            continue()
        endif()
        string(REPLACE "\\" "/" path "${CMAKE_MATCH_1}")
        if(path MATCHES "(^|/)\\.\\.(/|$)")
            set(why "names a path through \"..\"")
        elseif(IS_ABSOLUTE "${path}")
            set(why "names an absolute path")
        else()
            continue()
        endif()
        string(STRIP "${line}" line)
        message(NOTICE "${source}: ${line} ${why}")
        math(EXPR refused "${refused} + 1")
    endforeach()
endforeach()

if(refused GREATER 0)
    message(FATAL_ERROR "${refused} include(s) under ${FOLDER} do not go through the "
        "include folders of their layer's library: include a layer's header as "
        "\"<layer>/<File>.h\"")
endif()

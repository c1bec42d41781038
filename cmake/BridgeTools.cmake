# Command-line tools and installing.

# cmake --install: the VST3 where hosts look, the command-line tools on the PATH.
#   cmake --install build                       # /usr/local: /usr/local/lib/vst3, /usr/local/bin
#   cmake --install build --prefix ~/.local     # for one user: ~/.vst3, ~/.local/bin
# A prefix inside the home folder is a user's install, and a user's VST3
# plug-ins live in ~/.vst3; any other prefix is the system's, <prefix>/lib/vst3.
# On Apple the build itself copies the signed bundles into ~/Library/Audio/Plug-Ins.

include(GNUInstallDirs)

# bridge_install_tools(<target>...): installs command-line tools into <prefix>/bin.
function(bridge_install_tools)
    install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# bridge_install_vst3(<juce plugin target>): installs the VST3 bundle.
function(bridge_install_vst3 target)
    if(APPLE)
        return()
    endif()
    set(bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${target}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    install(CODE "
        set(home \"\$ENV{HOME}\")
        if(home AND \"\${CMAKE_INSTALL_PREFIX}\" MATCHES \"^\${home}(/|$)\")
            set(vst3_dir \"\${home}/.vst3\")
        else()
            set(vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
        endif()
        file(INSTALL \"${bundle}\" DESTINATION \"\${vst3_dir}\" USE_SOURCE_PERMISSIONS)
    ")
endfunction()

# bridge_add_tool(<name> <core> USES <target>... SOURCES <file>...): a
# command-line tool over the layers it USES. Its sources form the static
# library <core>, which tests can link too; main.cpp of the calling folder
# makes the executable <name>, which is installed on the PATH. With
# BRIDGE_LIBRARIES_ONLY (the fuzz build) only the library is made.
function(bridge_add_tool name core)
    cmake_parse_arguments(TOOL "" "" "USES;SOURCES" ${ARGN})
    add_library(${core} STATIC ${TOOL_SOURCES})
    target_include_directories(${core} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${core} PUBLIC ${TOOL_USES})
    bridge_warnings(${core})
    if(BRIDGE_LIBRARIES_ONLY)
        return()
    endif()

    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${core})
    bridge_warnings(${name})
    bridge_install_tools(${name})
endfunction()

# Command-line tools and installing.

# cmake --install: the VST3 where hosts look, the command-line tools on the PATH.
#   cmake --install build                       # /usr/local: /usr/local/lib/vst3, /usr/local/bin
#   cmake --install build --prefix ~/.local     # for one user: ~/.vst3, ~/.local/bin
# The user's own prefix, ~/.local, is the one install whose VST3 goes into the
# user's plug-in folder, ~/.vst3; every other prefix puts it in
# <prefix>/lib/vst3, and a staged install (DESTDIR, or a package's staging
# folder) writes nothing outside its stage. On Apple the build itself copies
# the signed bundles into ~/Library/Audio/Plug-Ins; the installer package puts
# them in /Library.
#
# Two install components, one Debian package each (cmake/BridgePackaging.cmake):
# "bridge", what a user of the plug-in needs, and "devtools", the reference
# application, the conformance kit and the run report, for the developers of
# the application.

include(GNUInstallDirs)

# bridge_install_tools(<component> <target>...): installs command-line tools
# into <prefix>/bin as part of <component>.
function(bridge_install_tools component)
    install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# bridge_install_vst3(<juce plugin target>): installs the VST3 bundle, part
# of the "bridge" component; stripped like the tools when the install strips.
function(bridge_install_vst3 target)
    if(APPLE)
        return()
    endif()
    set(bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${target}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    install(CODE "
        set(home \"\$ENV{HOME}\")
        if(home AND \"\$ENV{DESTDIR}\" STREQUAL \"\" AND \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"\${home}/.local\")
            set(vst3_dir \"\${home}/.vst3\")
        else()
            set(vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
        endif()
        file(INSTALL \"${bundle}\" DESTINATION \"\${vst3_dir}\" USE_SOURCE_PERMISSIONS)
        if(CMAKE_INSTALL_DO_STRIP)
            get_filename_component(bundle_name \"${bundle}\" NAME)
            file(GLOB binaries \"\$ENV{DESTDIR}\${vst3_dir}/\${bundle_name}/Contents/*/*.so\")
            foreach(binary IN LISTS binaries)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()
    " COMPONENT bridge)
endfunction()

# bridge_add_tool(<name> <core> COMPONENT <component> USES <target>...
# SOURCES <file>...): a command-line tool over the layers it USES. Its sources
# form the static library <core>, which tests can link too; main.cpp of the
# calling folder makes the executable <name>, which is installed on the PATH
# as part of the install <component> ("bridge" or "devtools"). With
# BRIDGE_LIBRARIES_ONLY (the fuzz build) only the library is made.
function(bridge_add_tool name core)
    cmake_parse_arguments(TOOL "" "COMPONENT" "USES;SOURCES" ${ARGN})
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
    bridge_install_tools(${TOOL_COMPONENT} ${name})
endfunction()

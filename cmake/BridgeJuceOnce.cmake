# bridge_compile_juce_once(<library> <module>...): compiles the named JUCE
# modules once, into the static library <library>, and makes every target
# that links one of those modules link <library> instead of compiling them.
#
# JUCE's module targets carry their .cpp files in INTERFACE_SOURCES, so each
# binary that links a module compiles it afresh, and a binary that meets it
# through two libraries holds it twice. Here the sources move into <library>,
# the modules keep nothing to compile, and each module links <library> back
# (link-only, so that no compile setting flows back through it).
#
# What the sources compile with is the caller's to give, by linking <library>:
# the main build links JUCE's module targets and its JUCE settings
# (BridgeJuceSettings.cmake); the fuzz build links its own sanitizer flags and
# definitions instead, as the modules' targets would bring NDEBUG, which its
# assertions must not see (fuzz/CMakeLists.txt). Both build every layer against
# the same <library> name, bridge_juce_core.
function(bridge_compile_juce_once library)
    if(NOT TARGET ${library})
        add_library(${library} STATIC)
    endif()
    foreach(module IN LISTS ARGN)
        if(NOT TARGET ${module})
            message(FATAL_ERROR "bridge_compile_juce_once: JUCE has no module target ${module}")
        endif()
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        if(module_sources)
            target_sources(${library} PRIVATE ${module_sources})
        endif()
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
        target_link_libraries(${module} INTERFACE $<LINK_ONLY:${library}>)
    endforeach()
endfunction()

# Warnings for the project's own code, set on each of its targets. JUCE's
# module sources are compiled in targets of their own (bridge_juce_core, the
# plug-in's shared code, bridge_juce_hosting), which get none of this: JUCE's
# code is not ours to fix.
set(BRIDGE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wnull-dereference
    -Wdouble-promotion -Wimplicit-fallthrough)

# JUCE's headers are read as system headers by our files, so their warnings
# do not bury ours (GCC drops a -I for a folder also given with -isystem).
#
# JUCE's module targets define NDEBUG in every configuration but Debug; while
# assertions are kept, our own files undefine it again so that assert() holds
# in the Release build the tests run against (the definitions come before
# these options on the command line). _NDEBUG stays, so JUCE's own debug mode
# stays off.
set(BRIDGE_SOURCE_FLAGS -isystem ${JUCE_MODULES_DIR} ${BRIDGE_SANITIZE_FLAGS})
if(BRIDGE_KEEP_ASSERTS)
    list(APPEND BRIDGE_SOURCE_FLAGS -UNDEBUG)
endif()

# bridge_warnings(<target>): the project's warnings (and sanitizer) for every
# file the target compiles.
function(bridge_warnings target)
    target_compile_options(${target} PRIVATE ${BRIDGE_WARNING_FLAGS} ${BRIDGE_SOURCE_FLAGS})
endfunction()

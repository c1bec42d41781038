# Warnings for the project's own sources. JUCE's module sources are compiled
# into the same targets, so the flags go on our source files only, not on the
# targets: JUCE's code is not ours to fix.
set(BRIDGE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wnull-dereference
    -Wdouble-promotion -Wimplicit-fallthrough)

# JUCE's headers are read as system headers by our files, so their warnings
# do not bury ours (GCC drops a -I for a folder also given with -isystem).
set(BRIDGE_SYSTEM_INCLUDES -isystem ${JUCE_MODULES_DIR})

# bridge_warnings(<source>...): turns the project's warnings on for these files.
function(bridge_warnings)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${BRIDGE_WARNING_FLAGS} ${BRIDGE_SYSTEM_INCLUDES})
endfunction()

# Settings every target that compiles JUCE modules shares.
add_library(bridge_juce_settings INTERFACE)
target_compile_definitions(bridge_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# The VST3 SDK that JUCE 8 compiles into its own module sources spells
# identifiers as multi-character constants, which GCC warns about by default.
target_compile_options(bridge_juce_settings INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wno-multichar>)

# The VST3 SDK's headers inside JUCE's modules, for the files that include
# them directly: JUCE 8.0.11 moved them into juce_audio_processors_headless.
# They are read as system headers, as JUCE's are, so that the SDK's warnings
# do not bury ours.
foreach(module IN ITEMS juce_audio_processors_headless juce_audio_processors)
    if(EXISTS "${JUCE_MODULES_DIR}/${module}/format_types/VST3_SDK")
        set(BRIDGE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/${module}/format_types/VST3_SDK")
        break()
    endif()
endforeach()
if(NOT BRIDGE_VST3_SDK_DIR)
    message(FATAL_ERROR "No VST3 SDK among JUCE's modules in ${JUCE_MODULES_DIR}")
endif()

# JUCE's modules bring their sources to every target that links them, so a
# library linked into several binaries would compile juce_core once per
# binary, and a binary that met it twice would hold it twice. juce_core and
# juce_cryptography are therefore compiled here once, into bridge_juce_core,
# which the protocol layer links (and with it every layer, tool and test);
# the modules that the plug-in and the hosting build add on top reach it
# through juce_core. JUCE's headers are system headers for whoever links it.
include(${CMAKE_CURRENT_LIST_DIR}/BridgeJuceOnce.cmake)
bridge_compile_juce_once(bridge_juce_core juce_core juce_cryptography)
target_link_libraries(bridge_juce_core
    PUBLIC juce::juce_cryptography bridge_juce_settings
    PRIVATE juce::juce_recommended_config_flags)
target_include_directories(bridge_juce_core SYSTEM PUBLIC ${JUCE_MODULES_DIR})

# bridge_use_plugin_code(<target>): lets a test or benchmark link the
# plug-in's shared code (its JUCE modules and every layer) and see the same
# headers and definitions (bridge_plugin_definitions, plugin/CMakeLists.txt)
# it was built with, without compiling any JUCE module a second time.
function(bridge_use_plugin_code target)
    target_link_libraries(${target} PRIVATE SonderineBridge bridge_editor bridge_plugin_definitions)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:SonderineBridge,INCLUDE_DIRECTORIES>)
endfunction()

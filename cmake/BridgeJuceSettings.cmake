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

# bridge_link_shared_code(<target>): lets a test or tool link the plug-in's
# shared-code library and see the same headers and definitions it was built
# with, without compiling any JUCE module a second time.
function(bridge_link_shared_code target)
    target_link_libraries(${target} PRIVATE SonderineBridge)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:SonderineBridge,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:SonderineBridge,COMPILE_DEFINITIONS>)
endfunction()

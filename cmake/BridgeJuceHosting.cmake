# JUCE's modules compiled once with VST3 hosting on: the headless host and
# the VST3 hosting test link this instead of the plug-in's shared code, whose
# JUCE is built without hosting.
add_library(bridge_juce_hosting STATIC)
target_link_libraries(bridge_juce_hosting
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_basics
    PUBLIC
        bridge_juce_settings
        juce::juce_recommended_config_flags)
target_compile_definitions(bridge_juce_hosting PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_STANDALONE_APPLICATION=1
    # The host loop runs the message loop itself, between blocks.
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Debian's JUCE reads images with the system's libpng and libjpeg; JUCE's own
# releases compile the copies they carry and define no such target.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(bridge_juce_hosting PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# The modules' include folders and definitions, for whoever links the library.
target_include_directories(bridge_juce_hosting INTERFACE
    $<TARGET_PROPERTY:bridge_juce_hosting,INCLUDE_DIRECTORIES>)
target_compile_definitions(bridge_juce_hosting INTERFACE
    $<TARGET_PROPERTY:bridge_juce_hosting,COMPILE_DEFINITIONS>)


#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace host
{

/** The instances' editors on the desktop and their pixels in PNG files.

    JUCE's hosted VST3 editor is a native X11 child window of the hosting
    component's window, so a component snapshot would miss the plug-in's
    pixels: they are read back from the X server instead. Message thread;
    every method allocates. */
class EditorSnapshot
{
public:
    EditorSnapshot();
    ~EditorSnapshot();

    /** Whether an X display can be opened; without one nothing is shown.
        When there is one, makes Xlib safe for threads and its errors not
        fatal, as JUCE does only for applications of its own kind. Call it
        before anything else in the process talks to X. */
    static bool prepareDisplay();

    /** Puts the editor of `instance` on the desktop in a window of its own,
        beside the ones opened before, to be written later as <index>.png. */
    void open (juce::AudioPluginInstance& instance, int index);

    /** Closes the window of track `index`, if open: before its instance goes. */
    void close (int index);

    bool isOpen() const noexcept { return ! windows.empty(); }

    /** Lets the editors paint, then writes each one's pixels to
        <folder>/<index>.png; a window that a later one covers is shown anew
        on top first. Then closes the windows. False when a window could not
        be read or a file written. */
    bool writeAll (const std::string& folder);

    /** Closes every window; the editors go with them. */
    void closeAll();

private:
    struct Shown;
    std::vector<std::unique_ptr<Shown>> windows;
    int nextX = 0;
    int nextY = 0;
};

} // namespace host

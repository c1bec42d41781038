#include "EditorSnapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace host
{

namespace
{
    /** How long an editor is given to paint after it is raised. */
    constexpr int paintMilliseconds = 300;

    bool xFailed = false;

    int noteXError (Display*, XErrorEvent*)
    {
        xFailed = true;
        return 0;
    }

    /** Xlib's own handler ends the process on any error, and JUCE's window
        code sets properties a bare X server (no window manager) refuses. */
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    /** One colour of a pixel, by the visual's mask, scaled to 8 bits. */
    juce::uint8 channelOf (unsigned long pixel, unsigned long mask) noexcept
    {
        if (mask == 0)
            return 0;
        const auto shift = std::countr_zero (mask);
        const auto bits = std::popcount (mask);
        const auto value = (pixel & mask) >> shift;
        return static_cast<juce::uint8> (bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    }

    /** The pixels of an X window as on screen, children included. A null
        image when the window cannot be read (not mapped, off screen). */
    juce::Image grab (::Window window)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};

        // Our own connection and a handler of our own for its errors: a
        // window that cannot be read is a failure to report, not a crash.
        xFailed = false;
        const auto previous = XSetErrorHandler (noteXError);
        juce::Image image;

        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
        {
            if (auto* x = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width),
                                     static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
            {
                image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
                for (int y = 0; y < attributes.height; ++y)
                    for (int px = 0; px < attributes.width; ++px)
                    {
                        const auto pixel = XGetPixel (x, px, y);
                        image.setPixelAt (px, y, juce::Colour (channelOf (pixel, x->red_mask),
                                                               channelOf (pixel, x->green_mask),
                                                               channelOf (pixel, x->blue_mask)));
                    }
                XDestroyImage (x);
            }
        }

        XSync (display, False);
        XSetErrorHandler (previous);
        XCloseDisplay (display);
        return xFailed ? juce::Image() : image;
    }
} // namespace

struct EditorSnapshot::Shown
{
    juce::AudioPluginInstance* instance = nullptr;
    int index = 0;
    juce::Point<int> position;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    /** A fresh editor in a new window on top of the others. */
    bool show()
    {
        editor.reset();
        editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return false;

        editor->setTopLeftPosition (position);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return true;
    }

    juce::Rectangle<int> bounds() const { return { position.x, position.y, editor->getWidth(), editor->getHeight() }; }
};

EditorSnapshot::EditorSnapshot() = default;

EditorSnapshot::~EditorSnapshot()
{
    closeAll();
}

bool EditorSnapshot::prepareDisplay()
{
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0' || XInitThreads() == 0)
        return false;

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    XSetErrorHandler (ignoreXError);
    return true;
}

void EditorSnapshot::open (juce::AudioPluginInstance& instance, int index)
{
    auto shown = std::make_unique<Shown>();
    shown->instance = &instance;
    shown->index = index;
    if (! shown->show())
        return;

    // Side by side, so each paints whole while the audio still plays; past
    // a screenful they start over on top of the first ones.
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    const auto width = shown->editor->getWidth();
    const auto height = shown->editor->getHeight();
    if (nextX + width > screen.getRight())
    {
        nextX = 0;
        nextY += height;
    }
    if (nextY + height > screen.getBottom())
        nextY = 0;

    shown->position = { nextX, nextY };
    shown->editor->setTopLeftPosition (shown->position);
    nextX += width;
    windows.push_back (std::move (shown));
}

void EditorSnapshot::close (int index)
{
    windows.erase (std::remove_if (windows.begin(), windows.end(), [index] (const auto& w) { return w->index == index; }),
                   windows.end());
}

bool EditorSnapshot::writeAll (const std::string& folder)
{
    const juce::File directory (juce::String::fromUTF8 (folder.data(), static_cast<int> (folder.size())));
    bool allWritten = directory.createDirectory().wasOk();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (paintMilliseconds);

    // A window that another covered is not painted again when uncovered
    // (the plug-in's window stays black), so it is shown anew on top. Every
    // window but the last screenful starts covered by a later one.
    const auto overlaps = [this] (std::size_t a, std::size_t b) { return windows[a]->bounds().intersects (windows[b]->bounds()); };
    std::vector<bool> covered (windows.size(), false);
    for (std::size_t k = 0; k < windows.size(); ++k)
        for (std::size_t later = k + 1; later < windows.size(); ++later)
            covered[k] = covered[k] || overlaps (k, later);

    for (std::size_t k = 0; k < windows.size(); ++k)
    {
        auto& shown = *windows[k];

        if (covered[k])
        {
            if (! shown.show())
            {
                allWritten = false;
                continue;
            }
            for (std::size_t later = k + 1; later < windows.size(); ++later)
                covered[later] = covered[later] || overlaps (k, later);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (paintMilliseconds);
        }

        const auto image = grab (reinterpret_cast<::Window> (shown.editor->getWindowHandle()));
        const auto file = directory.getChildFile (juce::String (shown.index) + ".png");
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        allWritten = image.isValid() && stream.openedOk() && png.writeImageToStream (image, stream) && allWritten;
    }

    closeAll();
    return allWritten;
}

void EditorSnapshot::closeAll()
{
    windows.clear();
}

} // namespace host

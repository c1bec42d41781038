#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace bridge
{

/** The window's typefaces and logos, made once per editor from the files
    compiled into the plug-in. Message thread; allocates. */
struct Artwork
{
    juce::Typeface::Ptr regular;             ///< Geist weight 400
    juce::Typeface::Ptr semibold;            ///< Geist weight 600
    std::unique_ptr<juce::Drawable> lockup;  ///< the product's lockup; absent when its SVG did not parse
    std::unique_ptr<juce::Drawable> mark;    ///< the maker's compact red mark; absent likewise

    /** Both typefaces and both logos from the embedded files. A font file that
        does not load is replaced by the system's sans-serif face (bold for the
        semibold), so the layout holds whatever happens. */
    static Artwork embedded();
};

/** A font of `typeface` at `height` (JUCE font height units): the one place
    that builds fonts, so that moving to a newer JUCE changes only this.
    Message thread; allocates. */
juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height);

/** The width of `text` set in `font`, in the same units as the height.
    Message thread; allocates. */
float widthOf (const juce::Font& font, const juce::String& text);

} // namespace bridge

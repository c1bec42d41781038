#include "editor/Artwork.h"

#include <BinaryData.h>

namespace bridge
{

namespace
{
    /** FreeType hands back a typeface even for data it cannot read; only a
        face that came with a family name can draw anything. */
    bool usable (const juce::Typeface::Ptr& typeface)
    {
        return typeface != nullptr && typeface->getName().isNotEmpty();
    }

    juce::Typeface::Ptr typefaceFrom (const char* data, int size, juce::Font::FontStyleFlags fallbackStyle)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));

        if (usable (typeface))
            return typeface;

       #if JUCE_MAJOR_VERSION >= 8
        const juce::Font fallback (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), 12.0f, fallbackStyle));
       #else
        const juce::Font fallback (juce::Font::getDefaultSansSerifFontName(), 12.0f, fallbackStyle);
       #endif
        return juce::Typeface::createSystemTypefaceFor (fallback);
    }

    std::unique_ptr<juce::Drawable> drawableFrom (const char* data, int size)
    {
        return juce::Drawable::createFromImageData (data, static_cast<size_t> (size));
    }
} // namespace

Artwork Artwork::embedded()
{
    Artwork artwork;
    artwork.regular = typefaceFrom (BinaryData::Geist400_ttf, BinaryData::Geist400_ttfSize, juce::Font::plain);
    artwork.semibold = typefaceFrom (BinaryData::Geist600_ttf, BinaryData::Geist600_ttfSize, juce::Font::bold);
    artwork.lockup = drawableFrom (BinaryData::sonderinelockup_svg, BinaryData::sonderinelockup_svgSize);
    artwork.mark = drawableFrom (BinaryData::quorvanecompactred_svg, BinaryData::quorvanecompactred_svgSize);
    return artwork;
}

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
   #else
    // JUCE 7 has no FontOptions; a Font made from the typeface and given a
    // height is the same font.
    return juce::Font (typeface).withHeight (height);
   #endif
}

float widthOf (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION > 8 || (JUCE_MAJOR_VERSION == 8 && JUCE_BUILDNUMBER >= 2)
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    // Before JUCE 8.0.2 the font measures its own text.
    return font.getStringWidthFloat (text);
   #endif
}

} // namespace bridge

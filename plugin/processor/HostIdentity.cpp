/*
 * Works out what the plug-in reports about its surroundings: the format word, the host's name and
 * the change flags that announce new saved state. A name the VST3 host supplied wins over the
 * framework's own recognition, which passes through a small rename table. The UTF-16 conversion
 * joins surrogate pairs into code points before encoding each as one to four bytes.
 */
#include "processor/HostIdentity.h"

#include <array>
#include <utility>

namespace bridge
{

std::string formatWord (bool madeByClap, juce::AudioProcessor::WrapperType wrapper)
{
    // Tested before the wrapper type, so a CLAP instance reports "clap" whatever type it carries.
    if (madeByClap)
        return "clap";

    if (wrapper == juce::AudioProcessor::wrapperType_AudioUnit)
        return "au";

    return "vst3";
}

std::string hostNameFor (std::string_view description)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> renamed { {
        { "Apple GarageBand", "GarageBand" },
        { "Apple Logic", "Logic Pro" },
        { "Apple MainStage", "MainStage" },
        { "FruityLoops", "FL Studio" },
        { "Reaper", "REAPER" },
    } };

    // Only a whole, case-sensitive match is renamed; a longer description containing one of these
    // names passes through unchanged.
    for (const auto& [framework, product] : renamed)
        if (description == framework)
            return std::string (product);

    if (description == "Unknown")
        return {};

    return std::string (description);
}

std::string hostName (const std::string& vst3HostName)
{
    if (! vst3HostName.empty())
        return vst3HostName;

    return hostNameFor (juce::PluginHostType().getHostDescription());
}

namespace
{
// The leading byte's high bits give the sequence length and each later byte carries six bits:
// U+00E9 becomes c3 a9.
void appendUtf8 (std::string& out, char32_t c)
{
    const auto byte = [&out] (char32_t bits) { out += static_cast<char> (static_cast<unsigned char> (bits)); };

    if (c < 0x80)
    {
        byte (c);
    }
    else if (c < 0x800)
    {
        byte (0xc0 | (c >> 6));
        byte (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        byte (0xe0 | (c >> 12));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
    else
    {
        byte (0xf0 | (c >> 18));
        byte (0x80 | ((c >> 12) & 0x3f));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
}

bool isHighSurrogate (char16_t c) { return c >= 0xd800 && c <= 0xdbff; }
bool isLowSurrogate (char16_t c) { return c >= 0xdc00 && c <= 0xdfff; }
} // namespace

std::string utf8FromUtf16 (const char16_t* text, std::size_t maxLength)
{
    std::string out;

    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
    {
        const auto unit = text[i];

        // The length is checked before the next unit is read, so a high surrogate at the very end
        // never reads past the span.
        if (isHighSurrogate (unit) && i + 1 < maxLength && isLowSurrogate (text[i + 1]))
        {
            const auto low = text[++i];
            // The pre-increment consumes the low half too. For d83d de00, 0x3d shifted left by ten
            // is 0xf400; adding 0x200 and 0x10000 gives U+1F600.
            appendUtf8 (out, 0x10000 + ((static_cast<char32_t> (unit) - 0xd800) << 10) + (static_cast<char32_t> (low) - 0xdc00));
        }
        else if (isHighSurrogate (unit) || isLowSurrogate (unit))
        {
            appendUtf8 (out, 0xfffd);
        }
        else
        {
            appendUtf8 (out, unit);
        }
    }

    return out;
}

juce::AudioProcessor::ChangeDetails savedStateChange (juce::AudioProcessor::WrapperType wrapper) noexcept
{
    auto details = juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true);
    if (wrapper == juce::AudioProcessor::wrapperType_AudioUnit)
        details = details.withProgramChanged (true);
    return details;
}

} // namespace bridge

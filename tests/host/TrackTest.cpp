// The helpers a track uses on what passes between host and instance: the
// name cut JUCE's VST3 hosting needs, and the id in a saved state.

#include "Track.h"

#include <gtest/gtest.h>

TEST (TrackName, IsCutBelow128BytesWithoutSplittingACharacter)
{
    // Spelled as bytes, so the lengths do not hang on the encoding of the source file.
    const std::string e = "\xc3\xa9";          // 2 bytes
    const std::string euro = "\xe2\x82\xac";   // 3 bytes
    const std::string face = "\xf0\x9f\x98\x80"; // 4 bytes

    // At most 127 bytes stay, and a character that does not fit whole is dropped whole. 126 a's
    // and the 2-byte character make 128 bytes, so the character goes and 126 bytes remain; after
    // 125 a's it ends exactly at byte 127 and stays, and only the b is cut.
    const struct
    {
        const char* what;
        std::string name;
        std::string cut;
    } cases[] = {
        { "short", "Lead Vocal", "Lead Vocal" },
        { "empty", "", "" },
        { "127 bytes", std::string (127, 'a'), std::string (127, 'a') },
        { "128 bytes", std::string (128, 'a'), std::string (127, 'a') },
        { "a 2-byte character across byte 127", std::string (126, 'a') + e + "b", std::string (126, 'a') },
        { "a 2-byte character ending at byte 127", std::string (125, 'a') + e + "b", std::string (125, 'a') + e },
        { "a 3-byte character across byte 127", std::string (125, 'a') + euro, std::string (125, 'a') },
        { "a 4-byte character across byte 127", std::string (124, 'a') + face, std::string (124, 'a') },
        { "a 4-byte character ending at byte 127", std::string (123, 'a') + face + "b", std::string (123, 'a') + face },
    };

    for (const auto& c : cases)
        EXPECT_EQ (host::cutTrackName (c.name), c.cut) << c.what;
}

TEST (TrackState, TheBridgeIdIsReadFromThePluginBlobInsideTheHostState)
{
    // Builds a state with two layers: the plug-in's XML becomes a binary blob, which goes as
    // Base64 text into the IComponent element of a wrapper that is turned to binary in its turn.
    // bridgeIdOf has to undo both to reach the id.
    const auto hostState = [] (const juce::String& pluginXml)
    {
        juce::MemoryBlock blob;
        if (const auto xml = juce::parseXML (pluginXml))
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);

        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (wrapper, state);
        return state;
    };

    EXPECT_EQ (host::bridgeIdOf (hostState ("<SonderineBridge id=\"0123456789abcdef0123456789abcdef\" role=\"live\"/>")),
               "0123456789abcdef0123456789abcdef");
    // An id under another plug-in's tag does not count, and the right tag without an id gives an
    // empty string.
    EXPECT_EQ (host::bridgeIdOf (hostState ("<OtherPlugin id=\"0123\"/>")), "");
    EXPECT_EQ (host::bridgeIdOf (hostState ("<SonderineBridge role=\"live\"/>")), "");

    const char garbage[] = "not a state";
    EXPECT_EQ (host::bridgeIdOf (juce::MemoryBlock (garbage, sizeof garbage)), "");
    EXPECT_EQ (host::bridgeIdOf (juce::MemoryBlock()), "");
}

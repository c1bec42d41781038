#include "processor/SavedState.h"
#include "proto/SavedStateReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace bridge;

namespace
{
constexpr auto anId = "0123456789abcdef0123456789abcdef";

/** A blob in the framework's layout around `text`, with the length field
    set to `length` (the text's own length unless given). */
std::string blobAround (const std::string& text, long long length = -1)
{
    const auto field = static_cast<std::uint32_t> (length < 0 ? static_cast<long long> (text.size()) : length);
    std::string blob = "VC2!";
    for (int i = 0; i < 4; ++i)
        blob += static_cast<char> ((field >> (8 * i)) & 0xffu);
    blob += text;
    blob += '\0';
    return blob;
}

std::string documentWith (const std::string& element)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + element;
}

std::optional<std::string> idIn (const std::string& blob)
{
    return idFromSavedState (blob.data(), static_cast<int> (blob.size()));
}
} // namespace

TEST (SavedState, BlobIsByteExact)
{
    juce::MemoryBlock blob;
    writeSavedState (blob, anId);

    const auto text = documentWith (std::string ("<SonderineBridge id=\"") + anId + "\" role=\"live\"/>");
    ASSERT_EQ (text.size(), 107u);
    const auto expected = blobAround (text);
    ASSERT_EQ (expected.size(), 116u);

    ASSERT_EQ (blob.getSize(), expected.size());
    EXPECT_EQ (std::memcmp (blob.getData(), expected.data(), expected.size()), 0)
        << std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_EQ (std::memcmp (blob.getData(), "\x56\x43\x32\x21\x6b\x00\x00\x00", 8), 0);
}

TEST (SavedState, WrittenBlobsReadBack)
{
    juce::MemoryBlock blob;
    writeSavedState (blob, anId);
    EXPECT_EQ (idFromSavedState (blob.getData(), static_cast<int> (blob.getSize())), anId);

    writeSavedState (blob, "");
    EXPECT_EQ (blob.getSize(), 84u);
    EXPECT_EQ (idFromSavedState (blob.getData(), static_cast<int> (blob.getSize())), std::nullopt);
}

TEST (SavedState, ReadsWhatTheRulesAllow)
{
    const auto element = std::string ("<SonderineBridge id=\"") + anId + "\" role=\"live\"/>";
    const auto good = documentWith (element);

    const struct
    {
        const char* what;
        std::string blob;
        bool accepted;
    } cases[] = {
        { "the plain blob", blobAround (good), true },
        { "tag in other letter case", blobAround (documentWith (std::string ("<sonderinebridge id=\"") + anId + "\"/>")), true },
        { "no declaration, other attributes and children", blobAround (std::string ("<SonderineBridge x=\"1\" id=\"") + anId + "\"><a/><b>text</b></SonderineBridge>"), true },
        { "role is ignored", blobAround (documentWith (std::string ("<SonderineBridge role=\"other\" id=\"") + anId + "\"/>")), true },
        { "length beyond the data is read to the end", blobAround (good, 100000), true },
        { "text ends early at a 0 byte", blobAround (good + std::string ("\0garbage", 8), static_cast<long long> (good.size()) + 8), true },
        { "no terminator", blobAround (good).substr (0, 8 + good.size()), true },
        { "upper-case id", blobAround (documentWith ("<SonderineBridge id=\"0123456789ABCDEF0123456789ABCDEF\"/>")), false },
        { "short id", blobAround (documentWith ("<SonderineBridge id=\"0123456789abcdef\"/>")), false },
        { "empty id", blobAround (documentWith ("<SonderineBridge id=\"\" role=\"live\"/>")), false },
        { "missing id", blobAround (documentWith ("<SonderineBridge role=\"live\"/>")), false },
        { "attribute named ID", blobAround (documentWith (std::string ("<SonderineBridge ID=\"") + anId + "\"/>")), false },
        { "another tag", blobAround (documentWith (std::string ("<SonderineBridge2 id=\"") + anId + "\"/>")), false },
        { "length cuts the id", blobAround (good, 60), false },
        { "length 0", blobAround (good, 0), false },
        { "negative length", blobAround (good, 0xffffffffLL), false },
        { "another magic", "VC2?" + blobAround (good).substr (4), false },
        { "not XML", blobAround ("SonderineBridge id=" + std::string (anId)), false },
        { "too short", std::string ("VC2!\x01\x00\x00\x00", 8), false },
        { "empty", std::string(), false },
    };

    for (const auto& c : cases)
    {
        const auto id = idIn (c.blob);
        EXPECT_EQ (id.has_value(), c.accepted) << c.what;
        if (c.accepted && id)
        {
            EXPECT_EQ (*id, anId) << c.what;
        }
    }

    EXPECT_EQ (idFromSavedState (nullptr, 100), std::nullopt);
}

TEST (SavedState, DeeplyNestedChildrenAreNeverParsed)
{
    // A crafted project could nest elements until a recursive parser runs
    // out of stack; only the document element is read.
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";

    const auto blob = blobAround (std::string ("<SonderineBridge id=\"") + anId + "\">" + nested);
    EXPECT_EQ (idIn (blob), anId);
}

/*
 * Checks which names count as audio, from the bare extension up to a whole selection. The tests go
 * through three layers: the set of extensions, the rule that cuts an extension from a path, and
 * the selection, which yields its paths when each item qualifies and nothing otherwise. The
 * decision rests on names, so the paths here need not exist on disk.
 */
#include "finder/AudioExtensions.h"
#include "finder/AudioSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace finder;

namespace
{
// Fills SelectedItem by position: the leading true marks the item as a file, which the test with a
// remote item sets to false.
SelectedItem file (std::string path)
{
    return { true, std::move (path) };
}

// Gives the braced lists in the tests a definite vector to build.
std::optional<std::vector<std::string>> selectionOf (const std::vector<SelectedItem>& items)
{
    return audioSelection (items);
}
} // namespace

TEST (AudioExtensions, HoldsExactlyTheThirtyFiveLowerCaseMembers)
{
    const auto& set = audioExtensions();
    EXPECT_EQ (set.size(), 35u);

    for (auto extension : audioExtensionList)
    {
        EXPECT_EQ (set.count (extension), 1u) << extension;
        // The casts to unsigned char matter: the character functions are undefined for negative
        // values, which a plain char may hold.
        EXPECT_TRUE (std::none_of (extension.begin(), extension.end(), [] (char c) { return std::isupper (static_cast<unsigned char> (c)); }))
            << extension;
        EXPECT_TRUE (isAudioExtension (extension)) << extension;

        std::string upper (extension);
        std::transform (upper.begin(), upper.end(), upper.begin(), [] (char c) { return static_cast<char> (std::toupper (static_cast<unsigned char> (c))); });
        EXPECT_TRUE (isAudioExtension (upper)) << upper;
    }
}

TEST (AudioExtensions, NearMissesAreRefused)
{
    // "flac " and " wav" show that nothing is trimmed, "wa" and "WAVE1" that the whole extension
    // must match and not just a part.
    for (const char* extension : { "", "m4r", "mid", "midi", "aifx", "wavx", "wa", "mp", "txt", "flac ",
                                   " wav", "WAVE1", "aiff\xc3\xa9" })
        EXPECT_FALSE (isAudioExtension (extension)) << extension;

    // The Kelvin sign lower-cases to "k" under Unicode rules; only ASCII case
    // folding is applied, so "mKa" with it is no Matroska file.
    EXPECT_FALSE (isAudioExtension ("m\xe2\x84\xaa" "a"));
}

TEST (LastPathExtension, IsWhatFollowsTheLastDotOfTheLastComponent)
{
    struct Case
    {
        const char* path;
        const char* extension;
    };
    // Trailing slashes are passed over before the last component is taken, so "/a/drums.wav//"
    // still gives "wav". A dot that starts the name begins no extension, and a dot at its end
    // leaves an empty one.
    const Case cases[] = {
        { "/Users/a/Music/TAKE 1.WAV", "WAV" },
        { "/a/mix.final.flac", "flac" },
        { "/a/drums.wav/", "wav" },
        { "/a/drums.wav//", "wav" },
        { "/a.wav/README", "" },
        { "/a/README", "" },
        { "/a/.wav", "" },
        { "/a/take.", "" },
        { "take.mp3", "mp3" },
        { "/", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lastPathExtension (c.path), c.extension) << c.path;
}

TEST (AudioSelection, SingleItemsQualifyByTheirLastExtensionLowerCased)
{
    struct Case
    {
        const char* path;
        bool qualifies;
    };
    const Case cases[] = {
        { "/Users/a/Music/TAKE 1.WAV", true },
        { "/Users/a/Music/drums.wav", true }, // a folder: the test is by name only
        { "/Users/a/Music/README", false },
        { "/Users/a/Music/ring.m4r", false },
        { "/Users/a/Music/song.mid", false },
        { "/Users/a/Music/take.aifx", false },
        { "/Users/a/Music/take.aif", true },
        { "/Users/a/Music/take.aiff", true },
        { "/Users/a/Music/take.aifc", true },
        { "/Users/a/Music/take.wav.txt", false },
        { "/Users/a/Music/take.txt.wav", true },
        { "/Users/a/Music/.wav", false },
        { "/Users/a/Music.wav/notes", false },
    };

    for (const auto& c : cases)
    {
        // Each path is tried alone and as a selection of one, which must agree.
        EXPECT_EQ (isAudioItem (file (c.path)), c.qualifies) << c.path;

        const auto selection = selectionOf ({ file (c.path) });
        EXPECT_EQ (selection.has_value(), c.qualifies) << c.path;
    }
}

TEST (AudioSelection, AnItemThatIsNoFileNeverQualifies)
{
    // The path would qualify by name, so the false flag alone causes the refusal.
    const SelectedItem remote { false, "/Users/a/Music/take.wav" };
    EXPECT_FALSE (isAudioItem (remote));
    EXPECT_FALSE (selectionOf ({ file ("/a/one.wav"), remote }));
}

TEST (AudioSelection, OneFailingItemWithdrawsTheWholeSelection)
{
    // An empty selection gives no value rather than an empty list. The failing item then stands
    // last, first and in the middle, so its position cannot matter.
    EXPECT_FALSE (selectionOf ({}));
    EXPECT_FALSE (selectionOf ({ file ("/a/take.wav"), file ("/a/notes.txt") }));
    EXPECT_FALSE (selectionOf ({ file ("/a/notes.txt"), file ("/a/take.wav") }));
    EXPECT_FALSE (selectionOf ({ file ("/a/one.wav"), file ("/a/README"), file ("/a/two.flac") }));
}

TEST (AudioSelection, ReturnsThePathsUnchangedInSelectionOrder)
{
    // The order z, a, m would expose any sorting, and ".MP3" must come back in upper case although
    // it is matched in lower case.
    const std::vector<std::string> paths { "/z/last.MP3", "/a/first.wav", "/m/Caf\xc3\xa9 Take.flac" };
    const auto selection = selectionOf ({ file (paths[0]), file (paths[1]), file (paths[2]) });

    ASSERT_TRUE (selection);
    EXPECT_EQ (*selection, paths);
}

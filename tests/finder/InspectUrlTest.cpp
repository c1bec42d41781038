/*
 * Checks the URL that carries file paths to the application, from single bytes up to whole lists.
 * One test fixes which bytes stay as they are, some compare complete URLs, and the last sends
 * random paths through inspectUrl, splits the query and decodes it with the helpers here. Those
 * helpers are written separately from the encoder, so a mistake in the encoder is not mirrored in
 * the check.
 */
#include "finder/InspectUrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace finder;

namespace
{
std::string encoded (std::string_view bytes)
{
    std::string out;
    appendPercentEncoded (out, bytes);
    return out;
}

std::string urlOf (const std::vector<std::string>& paths)
{
    // ASSERT cannot be used in a function that returns a value, so a missing URL is recorded as a
    // failure and replaced by an empty string.
    const auto url = inspectUrl (paths);
    EXPECT_TRUE (url);
    return url.value_or ("");
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Lower-case digits land here too, so a change of the encoder to "%2b" would make decoded give
    // up.
    return -1;
}

/** Decodes %XX (upper-case digits only) the way the application reads a value. */
std::optional<std::string> decoded (std::string_view text)
{
    std::string out;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out.push_back (text[i]);
            continue;
        }

        // Both digits must lie inside the text: "%4" has size 2 and is refused at i = 0, "%41" has
        // size 3 and passes.
        if (i + 2 >= text.size())
            return std::nullopt;

        const int high = hexValue (text[i + 1]);
        const int low = hexValue (text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;

        // For "%2B" this is 2 * 16 + 11 = 43, the code of "+". The loop's own step then adds one
        // to the two skipped below.
        out.push_back (static_cast<char> (high * 16 + low));
        i += 2;
    }

    return out;
}
} // namespace

TEST (InspectUrl, EveryByteIsLeftAloneExactlyWhenTheQueryAllowsItLessPlusAmpersandAndEquals)
{
    const char* allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                          "@!$'()*,-./:;?_~";
    // Guards the table against typing slips: 52 letters, 10 digits and 16 signs make 78.
    ASSERT_EQ (std::strlen (allowed), 78u);

    for (int value = 0; value < 256; ++value)
    {
        const auto byte = static_cast<std::uint8_t> (value);
        const std::string input (1, static_cast<char> (byte));
        // strchr also finds the terminating zero of the string, so value 0 must be excluded by
        // hand.
        const bool stays = value != 0 && std::strchr (allowed, value) != nullptr;

        EXPECT_EQ (staysUnencoded (byte), stays) << value;

        // A percent sign, two digits and the terminator fill the four bytes.
        char escape[4];
        std::snprintf (escape, sizeof escape, "%%%02X", value);
        EXPECT_EQ (encoded (input), stays ? input : std::string (escape)) << value;
    }
}

TEST (InspectUrl, ThePathWithQuerySeparatorsIsEncodedExactly)
{
    EXPECT_EQ (urlOf ({ "/Users/a/Music/Take 1&2+3=4.wav" }),
               "sonderine://inspect?file=/Users/a/Music/Take%201%262%2B3%3D4.wav");
}

TEST (InspectUrl, NonAsciiAndEscapeCharactersAreSentAsTheirBytes)
{
    // Precomposed é (U+00E9) and its decomposed form (e + U+0301) are sent as
    // the bytes the system reports, not normalised to one another.
    EXPECT_EQ (urlOf ({ "/Users/a/Caf\xc3\xa9.wav" }), "sonderine://inspect?file=/Users/a/Caf%C3%A9.wav");
    EXPECT_EQ (urlOf ({ "/Users/a/Cafe\xcc\x81.wav" }), "sonderine://inspect?file=/Users/a/Cafe%CC%81.wav");
    EXPECT_EQ (urlOf ({ "/Users/a/#1 100%.wav" }), "sonderine://inspect?file=/Users/a/%231%20100%25.wav");
}

TEST (InspectUrl, ThreeFilesGiveThreeItemsInOrder)
{
    EXPECT_EQ (urlOf ({ "/c/3.wav", "/a/1.aiff", "/b/2 two.flac" }),
               "sonderine://inspect?file=/c/3.wav&file=/a/1.aiff&file=/b/2%20two.flac");
}

TEST (InspectUrl, NoFilesGiveNoUrl)
{
    EXPECT_FALSE (inspectUrl (std::vector<std::string> {}));
}

TEST (InspectUrl, AnyPathBytesSplitBackIntoTheSameFiles)
{
    // The application splits the query at "&", each item at the first "=",
    // and decodes: whatever bytes the paths hold, it must get them back.
    std::mt19937 random (20240611);
    // Starts at 1 because a path cannot contain a zero byte. The fixed seed gives the same paths
    // on each run, so a failure can be repeated.
    std::uniform_int_distribution<int> byteOf (1, 255);
    std::uniform_int_distribution<int> lengthOf (1, 40);
    std::uniform_int_distribution<int> countOf (1, 4);

    for (int round = 0; round < 500; ++round)
    {
        std::vector<std::string> paths (static_cast<std::size_t> (countOf (random)));
        for (auto& path : paths)
        {
            path.push_back ('/');
            for (int i = lengthOf (random); i > 0; --i)
                path.push_back (static_cast<char> (byteOf (random)));
        }

        const auto url = urlOf (paths);
        const std::string prefix = "sonderine://inspect?";
        ASSERT_EQ (url.compare (0, prefix.size(), prefix), 0);

        std::vector<std::string> back;
        std::string_view query = std::string_view (url).substr (prefix.size());
        // Splitting comes before decoding, as an encoded "&" must not end an item. For the last
        // item amp is npos, which makes item the whole rest and leaves query empty, ending the
        // loop.
        while (! query.empty())
        {
            const auto amp = query.find ('&');
            const auto item = query.substr (0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr (amp + 1);

            ASSERT_EQ (item.substr (0, 5), "file=");
            const auto value = item.substr (5);
            // A raw separator left in a value would split it in the wrong place, and a raw "+" may
            // be read as a space.
            ASSERT_EQ (value.find_first_of ("=+#& "), std::string_view::npos) << value;

            const auto path = decoded (value);
            ASSERT_TRUE (path) << value;
            back.push_back (*path);
        }

        EXPECT_EQ (back, paths);
    }
}

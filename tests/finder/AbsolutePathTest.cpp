/*
 * Runs absolutePath over a table of path and working directory pairs. A relative path is put
 * behind the working directory, an absolute one ignores it, and empty and "." components and
 * trailing slashes vanish. A ".." stays, because dropping it together with "link" would lead
 * elsewhere when link is a symbolic link.
 */
#include "finder/linux/AbsolutePath.h"

#include <gtest/gtest.h>

using finder::absolutePath;

TEST (AbsolutePath, JoinsRelativePathsAndDropsOnlyEmptyAndDotComponents)
{
    struct Case
    {
        const char* path;
        const char* workingDirectory;
        const char* absolute;
    };
    const Case cases[] = {
        { "take.wav", "/home/a/Music", "/home/a/Music/take.wav" },
        { "./take.wav", "/home/a/Music/", "/home/a/Music/take.wav" },
        { "drums.wav/", "/home/a", "/home/a/drums.wav" },
        { "/srv//audio/./mix.flac", "/home/a", "/srv/audio/mix.flac" },
        { "../other/take.wav", "/home/a/link", "/home/a/link/../other/take.wav" },
        { "/", "/home/a", "/" },
        { ".", "/", "/" },
        { "", "/home/a", "/home/a" },
        { "Take 1&2+3=4.wav", "/tmp/x", "/tmp/x/Take 1&2+3=4.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (absolutePath (c.path, c.workingDirectory), c.absolute) << c.path << " in " << c.workingDirectory;
}

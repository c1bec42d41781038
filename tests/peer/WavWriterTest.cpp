// The peer's WAV writer: a stagger moves when it writes, never what.
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// mkdtemp writes the unique name over the X characters in place, so each call gets a new folder
// and equal file names cannot collide. An empty string reports failure.
std::string scratchFile (const char* name)
{
    std::string folder = testing::TempDir() + "wav-XXXXXX";
    if (::mkdtemp (folder.data()) == nullptr)
        return {};
    return folder + "/" + name;
}

long long sizeOf (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 ? static_cast<long long> (info.st_size) : -1;
}

std::string contents (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    // sizeOf gives -1 for a missing file, which as an unsigned length would be enormous; the max
    // turns it into an empty string.
    std::string bytes (static_cast<std::size_t> (std::max (0LL, sizeOf (path))), '\0');
    file.read (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    return bytes;
}
} // namespace

// Feeds two writers the same blocks, differing only in the last constructor argument, and compares
// the files twice: by size while both are open, and by content once both are closed.
TEST (WavWriter, AStaggeredWriterWritesLaterButTheSameFile)
{
    const auto plainPath = scratchFile ("plain.wav");
    const auto staggeredPath = scratchFile ("staggered.wav");
    ASSERT_FALSE (plainPath.empty() || staggeredPath.empty());
    peer::WavWriter plain (::open (plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 48000, 2);
    peer::WavWriter staggered (::open (staggeredPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 48000, 2, 16);
    ASSERT_TRUE (plain.isOpen() && staggered.isOpen());
    // Taken before any block is written, as the size that a file keeps while its writer is still
    // gathering.
    const auto headerOnly = sizeOf (plainPath);

    // 64 KiB and one block more: the plain writer has written its first
    // gathering, the staggered one still gathers (for half as much again).
    std::vector<float> block (128 * 2);
    std::uint64_t frame = 0;
    // A block is 128 * 2 floats, 1024 bytes, so 65 of them make 66560 bytes: 64 KiB and 1024 more.
    for (int i = 0; i < 65; ++i, frame += 128)
    {
        for (std::size_t s = 0; s < block.size(); ++s)
            block[s] = static_cast<float> (frame + s) * 1.0e-6f;
        ASSERT_TRUE (plain.write (frame, block.data(), 128));
        ASSERT_TRUE (staggered.write (frame, block.data(), 128));
    }
    EXPECT_GT (sizeOf (plainPath), headerOnly);
    EXPECT_EQ (sizeOf (staggeredPath), headerOnly);

    // Both must be closed before the comparison, because the staggered file holds nothing but its
    // header until then.
    plain.close();
    staggered.close();
    EXPECT_EQ (contents (plainPath), contents (staggeredPath));
}

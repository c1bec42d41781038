#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace bridge
{

/** The text of a small file that the user's own application wrote, or
    nothing. Whatever else lies at the path, and anything may, counts as no
    file: a FIFO or a device (the open never blocks), a symbolic link at the
    last component, a folder, a file of another owner or one that others may
    write, or one longer than `limit` bytes. The checks are made on the open
    descriptor, so a file swapped in after them is never read; at most
    `limit` + 1 bytes are ever read, however the file grows meanwhile.
    Any thread but the audio thread; allocates. */
std::optional<std::string> readOwnFile (const std::string& path, std::size_t limit);

} // namespace bridge

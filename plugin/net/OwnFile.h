#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bridge
{

/** Why a file was not read, for those who must tell the user. */
enum class FileProblem
{
    None,
    Missing,          ///< nothing at the path
    NotPermitted,     ///< the open was refused for lack of permission (EACCES, EPERM): a sandbox, or the mode
    Unopenable,       ///< it exists but could not be opened for another reason
    Link,             ///< a symbolic link at the last component
    NotRegular,       ///< a folder, a FIFO, a device or a socket
    OtherOwner,       ///< a regular file of another user
    WritableByOthers, ///< a regular file that other users may change
    TooLong,          ///< longer than the limit, or grew past it while read
    ReadFailed,
};

/** What the open descriptor showed of a file (nothing is known when it
    could not be opened). */
struct FileFacts
{
    bool known = false;
    std::string type; ///< "file", "folder", "FIFO", "device", "socket"
    std::int64_t size = 0;
    std::uint32_t owner = 0;
    std::uint32_t mode = 0; ///< the permission bits
};

/** The outcome of readOwnFile(), with the reason and the facts behind it. */
struct OwnFileRead
{
    std::optional<std::string> text;
    FileProblem problem = FileProblem::None;
    FileFacts facts;
};

/** readOwnFile(), saying why a file was refused and what it was. Any thread
    but the audio thread; allocates. */
OwnFileRead inspectOwnFile (const std::string& path, std::size_t limit);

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

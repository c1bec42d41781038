#pragma once

#include <cstdio>
#include <string>

namespace peer
{

/** The files the peer writes hold what bridges sent and may sit in a shared
    folder: each is made new, for the user only (0600), and never through a
    link that someone planted at its name. Failures return -1 (or nullptr),
    with errno set by the call that failed. */

/** A new file at `path`; -1 when anything already stands there. */
int createNewFile (const std::string& path);

/** A new file at `path` in place of whatever stood there: an old file or a
    link is removed (the link itself, never what it points to). */
int replaceFile (const std::string& path);

/** A new file at `stem` + `extension`, or, when that name is taken, at
    `stem`-2 + `extension`, `stem`-3 + `extension`, and so on; `path` is the
    name it got (empty on failure). */
int createFreshFile (const std::string& stem, const std::string& extension, std::string& path);

/** Makes `folder` and every missing folder above it, each new one for the
    user only (0700); a folder that already stands is used as it is. 0 on
    success, otherwise the errno of the step that failed (ENOTDIR when
    something that is no folder stands in the way). */
int makeFolders (const std::string& folder);

/** A stdio stream over `fd` that owns it; the descriptor is closed when no
    stream can be made. */
std::FILE* writingStream (int fd);

} // namespace peer

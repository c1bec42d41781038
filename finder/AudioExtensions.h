#pragma once

#include <array>
#include <string_view>
#include <unordered_set>

namespace finder
{

/** The file name extensions the application can read, in lower case. The
    test is by name only, so this list is all that decides what an audio
    file is. */
inline constexpr std::array<std::string_view, 35> audioExtensionList {
    "wav", "wave", "bwf", "aif", "aiff", "aifc", "caf", "w64", "rf64",
    "flac", "alac", "ape", "wv", "tta", "mp3", "mp2", "m4a", "m4b", "aac",
    "mp4", "ogg", "oga", "opus", "wma", "webm", "mka", "ac3", "eac3", "dts",
    "amr", "au", "snd", "mpc", "dsf", "dff"
};

/** The same extensions as a set for lookup. Built on first use, exactly once
    even when first used from two threads, then kept for the life of the
    process. Any thread; allocates only on the first call. */
const std::unordered_set<std::string_view>& audioExtensions();

/** The last extension of the last component of a POSIX path: what follows
    its last dot. Trailing slashes are ignored. A name without a dot, with a
    dot only at its start (a hidden file such as ".wav") or ending in a dot
    has the empty extension. Any thread; never allocates. */
std::string_view lastPathExtension (std::string_view path) noexcept;

/** Whether `extension`, lower-cased, is one of the audio extensions. Only
    ASCII letters change case: the set is ASCII, and a name must not pass by
    the case rules of some other script. Any thread; never allocates after the
    set exists. */
bool isAudioExtension (std::string_view extension);

} // namespace finder

#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace finder
{

/** One item of a selection, as the file manager reports it. */
struct SelectedItem
{
    /** Whether the item is a file-system item (a file URL), folders included. */
    bool isFile = false;

    /** Its absolute POSIX path, not percent-encoded, without a trailing slash,
        in the bytes the system reports (no Unicode normalisation). */
    std::string path;
};

/** Whether one item counts as an audio file: a file-system item whose last
    extension, lower-cased, is an audio extension. By name only: a folder
    named "drums.wav" counts. Any thread; allocates only the first time the
    extension set is used. */
bool isAudioItem (const SelectedItem& item);

/** The paths of the selection, unchanged and in its order, when it is not
    empty and every item counts as an audio file; nothing otherwise. One item
    that fails withdraws the whole selection, and the test stops there. Any
    thread; allocates the returned list. */
std::optional<std::vector<std::string>> audioSelection (std::span<const SelectedItem> items);

} // namespace finder

/*
 * Runs the whole test before copying a path, so a refused selection builds no list.
 */
#include "finder/AudioSelection.h"

#include "finder/AudioExtensions.h"

#include <algorithm>

namespace finder
{

bool isAudioItem (const SelectedItem& item)
{
    return item.isFile && isAudioExtension (lastPathExtension (item.path));
}

std::optional<std::vector<std::string>> audioSelection (std::span<const SelectedItem> items)
{
    // all_of is true for an empty range, so emptiness needs its own check.
    if (items.empty() || ! std::all_of (items.begin(), items.end(), isAudioItem))
        return std::nullopt;

    std::vector<std::string> paths;
    paths.reserve (items.size());

    for (const auto& item : items)
        paths.push_back (item.path);

    return paths;
}

} // namespace finder

#include "finder/AudioExtensions.h"

#include <algorithm>

namespace finder
{

namespace
{
    constexpr std::size_t longestAudioExtension()
    {
        std::size_t longest = 0;
        for (auto extension : audioExtensionList)
            longest = std::max (longest, extension.size());
        return longest;
    }

    constexpr char lowerAscii (char c) noexcept
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
    }
} // namespace

const std::unordered_set<std::string_view>& audioExtensions()
{
    // A function-local static is initialised once, and other threads that
    // arrive meanwhile wait for it.
    static const std::unordered_set<std::string_view> extensions (audioExtensionList.begin(),
                                                                  audioExtensionList.end());
    return extensions;
}

std::string_view lastPathExtension (std::string_view path) noexcept
{
    while (! path.empty() && path.back() == '/')
        path.remove_suffix (1);

    const auto slash = path.rfind ('/');
    const auto name = slash == std::string_view::npos ? path : path.substr (slash + 1);
    const auto dot = name.rfind ('.');

    if (dot == std::string_view::npos || dot == 0)
        return {};

    return name.substr (dot + 1);
}

bool isAudioExtension (std::string_view extension)
{
    // Lower-case into a small buffer: anything longer than the longest member
    // cannot match, so no lookup ever needs to allocate.
    std::array<char, longestAudioExtension()> lower {};

    const auto size = extension.size();
    if (size == 0 || size > lower.size())
        return false;

    for (std::size_t i = 0; i < size && i < lower.size(); ++i)
        lower[i] = lowerAscii (extension[i]);

    return audioExtensions().count (std::string_view (lower.data(), size)) != 0;
}

} // namespace finder

/*
 * Works on the text alone, without asking the file system: both paths pass through the same
 * component filter into one string.
 */
#include "finder/linux/AbsolutePath.h"

namespace finder
{

namespace
{
    void appendComponents (std::string& out, std::string_view path)
    {
        while (! path.empty())
        {
            const auto slash = path.find ('/');
            const auto component = path.substr (0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr (slash + 1);

            // Doubled, leading and trailing slashes yield empty components: "/a//./b/" becomes
            // "/a/b".
            if (component.empty() || component == ".")
                continue;

            out.push_back ('/');
            out += component;
        }
    }
} // namespace

std::string absolutePath (std::string_view path, std::string_view workingDirectory)
{
    std::string absolute;

    if (path.empty() || path.front() != '/')
        appendComponents (absolute, workingDirectory);

    appendComponents (absolute, path);
    // Nothing is appended for "/" or "/.", which leaves the root.
    return absolute.empty() ? std::string ("/") : absolute;
}

} // namespace finder

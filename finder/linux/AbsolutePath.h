#pragma once

#include <string>
#include <string_view>

namespace finder
{

/** The absolute form of a path given on the command line, as the application
    expects a "file" value: a relative path is joined to `workingDirectory`,
    then repeated slashes, "." components and trailing slashes are dropped.
    ".." stays: through a symbolic link only the kernel knows where it leads.
    Any thread; allocates the result. */
std::string absolutePath (std::string_view path, std::string_view workingDirectory);

} // namespace finder

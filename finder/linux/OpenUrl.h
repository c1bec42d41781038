#pragma once

#include <string>

namespace finder
{

/** Asks the desktop to open `url` through xdg-open, found on PATH, and waits
    for it to finish. The URL is passed as xdg-open's one argument with no
    shell in between, so the characters a path leaves unencoded ($ ( ) ; ')
    are never interpreted. True when xdg-open ran and reported success.
    Main thread; allocates. */
bool openWithDesktop (const std::string& url);

} // namespace finder

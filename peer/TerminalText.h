#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peer
{

/** `text` made safe to print on a terminal: every control character (C0,
    DEL and C1) is written as an escape (\x1b, \x7f, \u009b), and so is every
    byte that is not part of well-formed UTF-8 (\xff); all other characters
    stay as they are. Track names and reasons come from any client, and a
    raw escape sequence would drive the user's terminal. */
std::string printable (std::string_view text);

/** `text` cut or padded with spaces to `width` characters, never cutting a
    UTF-8 character in two. */
std::string fitted (std::string_view text, std::size_t width);

} // namespace peer

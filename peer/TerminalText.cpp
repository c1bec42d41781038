#include "TerminalText.h"

#include <algorithm>
#include <cstdio>

namespace peer
{

namespace
{
    struct Character
    {
        std::size_t length = 0; ///< bytes; 0 when the text does not start with well-formed UTF-8
        char32_t codePoint = 0;
    };

    Character firstCharacter (std::string_view text)
    {
        const auto lead = static_cast<unsigned char> (text[0]);
        if (lead < 0x80)
            return { 1, lead };

        // The lead byte's high bits give the length; the rest start the code point.
        std::size_t length = 0;
        char32_t codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            length = 2;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            length = 3;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            length = 4;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        if (length == 0 || text.size() < length)
            return {};

        for (std::size_t i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char> (text[i]);
            if ((next & 0xc0) != 0x80)
                return {};
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // Overlong forms, UTF-16 surrogates and values past Unicode are not UTF-8.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return {};
        return { length, codePoint };
    }

    bool isControl (char32_t c) noexcept
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    std::string escape (const char* format, unsigned value)
    {
        char text[8];
        std::snprintf (text, sizeof text, format, value);
        return text;
    }
} // namespace

std::string printable (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto c = firstCharacter (text.substr (at));
        if (c.length == 0)
        {
            out += escape ("\\x%02x", static_cast<unsigned char> (text[at]));
            ++at;
            continue;
        }
        if (isControl (c.codePoint))
            out += escape (c.codePoint < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned> (c.codePoint));
        else
            out.append (text.substr (at, c.length));
        at += c.length;
    }
    return out;
}

std::string fitted (std::string_view text, std::size_t width)
{
    std::string out;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size() && characters < width; ++characters)
    {
        const auto length = std::max<std::size_t> (1, firstCharacter (text.substr (at)).length);
        out.append (text.substr (at, length));
        at += length;
    }
    out.append (width - characters, ' ');
    return out;
}

} // namespace peer

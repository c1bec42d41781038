#include "proto/Utf8.h"

namespace bridge::proto
{

namespace
{
    bool isContinuation (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }
} // namespace

bool isWellFormedUtf8 (const char* text, std::size_t count) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (std::size_t i = 0; i < count;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The length the lead byte announces, and the range the first
        // continuation byte must lie in so that the sequence is the shortest
        // form of a scalar value (RFC 3629, section 4).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;  // no longer form
            high = lead == 0xed ? 0x9f : 0xbf; // no surrogate
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;  // no longer form
            high = lead == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
        }
        else
            return false;

        if (count - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;

        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (bytes[i + k]))
                return false;

        i += length;
    }

    return true;
}

} // namespace bridge::proto

/*
 * Builds the URL that carries the paths as query items. A table computed at compile time says
 * which bytes pass unchanged; appendPercentEncoded looks each byte up there, and inspectUrl calls
 * it once per path, writing the separators itself.
 */
#include "finder/InspectUrl.h"

#include <array>

namespace finder
{

namespace
{
    constexpr std::string_view unencodedPunctuation = "!$'()*,-./:;?@_~";

    constexpr std::array<bool, 256> makeUnencodedTable()
    {
        // Starts all false, so a byte not set below gets encoded, '%' included: a path containing
        // "%20" goes out with "%2520".
        std::array<bool, 256> table {};

        for (int c = '0'; c <= '9'; ++c)
            table[static_cast<std::size_t> (c)] = true;

        for (int c = 'A'; c <= 'Z'; ++c)
        {
            table[static_cast<std::size_t> (c)] = true;
            table[static_cast<std::size_t> (c - 'A' + 'a')] = true;
        }

        for (char c : unencodedPunctuation)
            table[static_cast<unsigned char> (c)] = true;

        return table;
    }

    constexpr auto unencodedTable = makeUnencodedTable();
} // namespace

bool staysUnencoded (std::uint8_t byte) noexcept
{
    return unencodedTable[byte];
}

void appendPercentEncoded (std::string& out, std::string_view bytes)
{
    constexpr std::string_view hexDigits = "0123456789ABCDEF";

    for (char c : bytes)
    {
        // Through unsigned char: a plain char may be signed, and a byte of
        // UTF-8 above 0x7F must not turn into a negative index.
        const auto byte = static_cast<std::uint8_t> (c);

        if (staysUnencoded (byte))
        {
            out.push_back (c);
        }
        else
        {
            out.push_back ('%');
            // High four bits first: a space, 0x20, becomes "%20".
            out.push_back (hexDigits[byte >> 4]);
            out.push_back (hexDigits[byte & 0x0f]);
        }
    }
}

std::optional<std::string> inspectUrl (std::span<const std::string> paths)
{
    if (paths.empty())
        return std::nullopt;

    std::string url = "sonderine://inspect";
    // Only the first '?' starts the query, so one left unencoded in a path does no harm there.
    char separator = '?';

    for (const auto& path : paths)
    {
        url.push_back (separator);
        url += "file=";
        appendPercentEncoded (url, path);
        separator = '&';
    }

    return url;
}

} // namespace finder

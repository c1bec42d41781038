#include "proto/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace bridge::proto
{

namespace
{
    bool isContinuationByte (char c) noexcept
    {
        return (static_cast<unsigned char> (c) & 0xc0u) == 0x80u;
    }
} // namespace

std::string truncateUtf8 (std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string (text);

    auto cut = maxBytes;
    while (cut > 0 && isContinuationByte (text[cut]))
        --cut;

    return std::string (text.substr (0, cut));
}

namespace json
{
    void key (std::string& out, bool& first, std::string_view name)
    {
        if (! first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    }

    void str (std::string& out, std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';

        for (const char c : text)
        {
            const auto byte = static_cast<unsigned char> (c);

            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += c;
            }
            else if (byte < 0x20u)
            {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0fu];
            }
            else
            {
                out += c;
            }
        }

        out += '"';
    }

    void integer (std::string& out, std::int64_t value)
    {
        std::array<char, 24> text {};
        const auto end = std::to_chars (text.data(), text.data() + text.size(), value).ptr;
        out.append (text.data(), end);
    }

    void num (std::string& out, double value)
    {
        if (! std::isfinite (value))
            return null (out);

        // to_chars and from_chars never consult the locale: a comma-decimal
        // host must still send a period.
        std::array<char, 40> text {};
        char* end = text.data();

        for (const int precision : { 15, 16, 17 })
        {
            end = std::to_chars (text.data(), text.data() + text.size(), value,
                                 std::chars_format::general, precision).ptr;
            if (precision == 17)
                break;

            double back = 0.0;
            const auto parsed = std::from_chars (text.data(), end, back);
            if (parsed.ec == std::errc() && parsed.ptr == end && back == value)
                break;
        }

        out.append (text.data(), end);
    }

    void null (std::string& out) { out += "null"; }

    void boolean (std::string& out, bool value) { out += value ? "true" : "false"; }
} // namespace json

} // namespace bridge::proto

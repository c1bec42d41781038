#include "proto/JsonIn.h"

#include "proto/JsonWriter.h"
#include "proto/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace bridge::proto
{

namespace
{
    /** Whether arrays and objects nest deeper than `limit` anywhere in the
        text, counting brackets outside strings the way the parser reads them
        (strings open with a double or single quote; a backslash escapes the
        next character). */
    bool nestsDeeperThan (const char* text, std::size_t count, int limit)
    {
        int depth = 0;
        char quote = 0;

        for (std::size_t i = 0; i < count; ++i)
        {
            const char c = text[i];

            if (quote != 0)
            {
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > limit)
                    return true;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return false;
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    bool isExponentMark (char c) noexcept
    {
        return c == 'e' || c == 'E';
    }

    /** Digits from `text` on, and how many of them follow the leading zeros. */
    std::size_t digitRun (const char* text, std::size_t count, std::size_t& significant) noexcept
    {
        std::size_t length = 0;
        std::size_t zeros = 0;
        while (length < count && isDigit (text[length]))
        {
            if (zeros == length && text[length] == '0')
                ++zeros;
            ++length;
        }
        significant = length - zeros;
        return length;
    }

    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    /** Whether a digit comes first, after any white space (which the parser
        skips after a minus sign). */
    bool startsNumber (const char* text, std::size_t count) noexcept
    {
        std::size_t i = 0;
        while (i < count && isSpace (text[i]))
            ++i;
        return i < count && isDigit (text[i]);
    }

    /** Where a long integer part ends: past its fraction, and its exponent's
        value when it has one (more than 4 significant digits count as 9999,
        beyond which every value is infinite or zero anyway). */
    struct NumberTail
    {
        std::size_t fractionEnd = 0;
        std::size_t end = 0;
        long exponent = 0;
    };

    NumberTail tailOf (const char* text, std::size_t count, std::size_t from)
    {
        NumberTail tail;
        auto i = from;
        if (i < count && text[i] == '.')
            while (++i < count && isDigit (text[i])) {}
        tail.fractionEnd = i;
        tail.end = i;

        if (i >= count || ! isExponentMark (text[i]))
            return tail;

        auto at = i + 1;
        const bool negative = at < count && text[at] == '-';
        if (at < count && (text[at] == '-' || text[at] == '+'))
            ++at;

        std::size_t significant = 0;
        const auto length = digitRun (text + at, count - at, significant);
        if (length == 0)
            return tail; // "e" without digits: the parser's own error

        long value = significant <= 4 ? 0 : 9999;
        for (auto k = length - significant; significant <= 4 && k < length; ++k)
            value = value * 10 + (text[at + k] - '0');
        tail.exponent = negative ? -value : value;
        tail.end = at + length;
        return tail;
    }

    /** An integer part of more than 18 significant digits, which the parser
        would gather in a 64-bit integer before it even looks at what follows,
        wrapping round (a port of 2^64 + 7000 read as 7000): written with one
        digit before the point and an exponent that says the same, which the
        parser reads as a real that no integral read accepts beyond its range.
        Returns where the number ends in `text`. */
    std::size_t appendLongInteger (std::string& out, const char* text, std::size_t count, std::size_t start,
                                   std::size_t length, std::size_t significant)
    {
        const auto* digits = text + start + length - significant;
        const auto tail = tailOf (text, count, start + length);

        out += digits[0];
        out += '.';
        out.append (digits + 1, significant - 1);
        if (tail.fractionEnd > start + length + 1)
            out.append (text + start + length + 1, tail.fractionEnd - start - length - 1);

        const auto exponent = std::clamp (tail.exponent + static_cast<long> (significant - 1), -9999L, 9999L);
        out += 'e';
        out += std::to_string (exponent);
        return tail.end;
    }

    /** The text with every number that the parser would overflow on written
        the way it reads safely: long integer parts as above, and exponents
        of more than 4 significant digits, which would overflow its int, as
        9999 (the value is infinite or zero either way). Strings are left as
        they are. Nothing when a minus sign is not followed by a digit, which
        is no JSON: the parser takes whatever character follows the sign for
        the number's first digit, a quote included, and would then gather
        the digits of the string behind it without a bound. */
    std::optional<std::string> withBoundedNumbers (const char* text, std::size_t count)
    {
        std::string out;
        out.reserve (count + 8);
        char quote = 0;

        for (std::size_t i = 0; i < count;)
        {
            const char c = text[i];
            const char before = i > 0 ? text[i - 1] : ' ';

            if (quote == 0 && c == '-' && ! isExponentMark (before) && ! startsNumber (text + i + 1, count - i - 1))
                return std::nullopt;

            if (quote != 0 || ! isDigit (c) || isDigit (before) || before == '.')
            {
                if (quote != 0 && c == '\\' && i + 1 < count)
                    out += text[i++];
                else if (quote != 0 && c == quote)
                    quote = 0;
                else if (quote == 0 && (c == '"' || c == '\''))
                    quote = c;
                out += text[i++];
                continue;
            }

            std::size_t significant = 0;
            const auto length = digitRun (text + i, count - i, significant);
            const bool exponent = isExponentMark (before) || ((before == '+' || before == '-') && i > 1 && isExponentMark (text[i - 2]));

            if (! exponent && significant > 18)
            {
                i = appendLongInteger (out, text, count, i, length, significant);
                continue;
            }

            if (exponent && significant > 4)
                out += "9999";
            else
                out.append (text + i, length);

            i += length;
        }
        return out;
    }
} // namespace

JsonIn::JsonIn (const void* bytes, std::size_t count)
{
    const auto* text = static_cast<const char*> (bytes);
    if (text == nullptr)
        count = 0;

    // The number bounds below read the bytes; JUCE's parser reads the
    // characters it decodes from them. The two agree only on well-formed
    // UTF-8 without a 0 byte, which JSON text never holds and before which
    // JUCE's strings stop.
    if (! isWellFormedUtf8 (text, count))
    {
        firstError = notUtf8;
        return;
    }

    if (count > 0 && std::memchr (text, 0, count) != nullptr)
    {
        firstError = notJson;
        return;
    }

    if (nestsDeeperThan (text, count, maxDepth))
    {
        firstError = notJson;
        return;
    }

    try
    {
        juce::var parsed;
        const auto bounded = withBoundedNumbers (text, count);
        const auto source = bounded ? juce::String::fromUTF8 (bounded->data(), static_cast<int> (bounded->size())) : juce::String();

        if (! bounded || juce::JSON::parse (source, parsed).failed())
            firstError = notJson;
        else if (! parsed.isObject() || parsed.getDynamicObject() == nullptr)
            firstError = notObject;
        else
            root = parsed;
    }
    catch (...)
    {
        firstError = notJson;
        root = juce::var();
    }
}

const juce::var* JsonIn::member (const char* name) const
{
    if (auto* object = root.getDynamicObject())
        return object->getProperties().getVarPointer (juce::Identifier (name));
    return nullptr;
}

bool JsonIn::has (const char* name) const
{
    return member (name) != nullptr;
}

bool JsonIn::fail (const char* reason)
{
    if (firstError.empty())
        firstError = reason;
    return false;
}

bool JsonIn::integer (const char* name, std::int64_t min, std::int64_t max, std::int64_t& out)
{
    const auto* value = member (name);
    if (value == nullptr || ! (value->isInt() || value->isInt64() || value->isDouble()))
        return fail (name);

    // 2^63 compares equal to the largest bound as a double but does not fit
    // the result: it is refused rather than converted out of range.
    constexpr double outOfRange = 9223372036854775808.0;
    const auto v = static_cast<double> (*value);
    if (! std::isfinite (v) || v < static_cast<double> (min) || v != std::floor (v)
        || v > static_cast<double> (max) || v >= outOfRange)
        return fail (name);

    out = static_cast<std::int64_t> (v);
    return true;
}

bool JsonIn::text (const char* name, std::size_t maxBytes, std::string& out)
{
    const auto* value = member (name);
    if (value == nullptr || ! value->isString())
        return fail (name);

    out = truncateUtf8 (value->toString().toStdString(), maxBytes);
    return true;
}

bool JsonIn::boolean (const char* name, bool& out)
{
    const auto* value = member (name);
    if (value == nullptr || ! value->isBool())
        return fail (name);

    out = static_cast<bool> (*value);
    return true;
}

} // namespace bridge::proto

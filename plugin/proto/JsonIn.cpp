#include "proto/JsonIn.h"

#include "proto/JsonWriter.h"

#include <cmath>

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
} // namespace

JsonIn::JsonIn (const void* bytes, std::size_t count)
{
    const auto* text = static_cast<const char*> (bytes);
    if (text == nullptr)
        count = 0;

    if (count > 0 && ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (count)))
    {
        firstError = notUtf8;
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
        const auto source = count > 0 ? juce::String::fromUTF8 (text, static_cast<int> (count)) : juce::String();

        if (juce::JSON::parse (source, parsed).failed())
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

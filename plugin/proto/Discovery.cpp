/*
 * Parses the text of a discovery record into typed fields, or names what is wrong with it. Both
 * public functions run the same parse, so discoveryProblem is empty exactly when parseDiscovery
 * returns a record. The JSON itself is checked first, then the keys in a fixed order, and the
 * secret's digits last.
 */
#include "proto/Discovery.h"

#include "proto/JsonIn.h"

#include <cmath>

namespace bridge::proto
{

// Records that differ only in version or protocol range still count as the same instance.
bool Discovery::sameInstanceAs (const Discovery& other) const noexcept
{
    return port == other.port && pid == other.pid && secret == other.secret;
}

} // namespace bridge::proto

namespace bridge
{

namespace
{
    /** The "protocol" member: two integral numbers, 1 <= first <= second <= 65535. */
    bool readProtocol (const juce::var* value, proto::Discovery& out)
    {
        const auto* array = value != nullptr ? value->getArray() : nullptr;
        if (array == nullptr || array->size() != 2)
            return false;

        double bounds[2] {};
        for (int i = 0; i < 2; ++i)
        {
            const auto& element = array->getReference (i);
            // A var would also convert a string or a boolean to a number, so the type is checked
            // before the cast.
            if (! (element.isInt() || element.isInt64() || element.isDouble()))
                return false;
            bounds[i] = static_cast<double> (element);
            // Infinity equals its own floor, so it needs the separate test; the floor comparison
            // turns away fractions such as 1.5.
            if (! std::isfinite (bounds[i]) || bounds[i] != std::floor (bounds[i]))
                return false;
        }

        // Together these tests put both bounds within 1 to 65535, so the casts below lose nothing:
        // [2, 5] passes, [5, 2] does not.
        if (bounds[0] < 1.0 || bounds[1] > 65535.0 || bounds[0] > bounds[1])
            return false;

        out.protocolLowest = static_cast<std::uint16_t> (bounds[0]);
        out.protocolHighest = static_cast<std::uint16_t> (bounds[1]);
        return true;
    }

    // Upper-case digits give -1 too, so a secret has just one accepted spelling.
    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // On a bad digit `out` may be partly written; the caller then drops the whole record.
    bool decodeSecret (const std::string& text, proto::Secret& out)
    {
        if (text.size() != 2 * out.size())
            return false;

        for (std::size_t i = 0; i < out.size(); ++i)
        {
            const auto high = hexValue (text[2 * i]);
            const auto low = hexValue (text[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            // The pair "a7" becomes 10 * 16 + 7 = 167.
            out[i] = static_cast<std::uint8_t> (high * 16 + low);
        }
        return true;
    }

} // namespace

namespace
{
    /** The record, or nothing with `problem` naming the first fault: the
        JSON's, or the first key that is missing or breaks its rules. */
    std::optional<proto::Discovery> parseExplained (const std::string& text, std::string& problem)
    {
        proto::JsonIn in (text.data(), text.size());
        if (! in.error().empty())
        {
            problem = in.error();
            return std::nullopt;
        }

        proto::Discovery record;
        std::int64_t port = 0;
        std::string secret;

        // Each || stops at the first read that fails, so the error is taken before later keys are
        // tried.
        if (! readProtocol (in.member ("protocol"), record))
            problem = "protocol";
        else if (! in.integer ("port", 1, 65535, port) || ! in.text ("secret", 2 * record.secret.size(), secret)
                 || ! in.integer ("pid", 1, 2147483647, record.pid) || ! in.text ("version", 32, record.version))
            problem = in.error();
        else if (! decodeSecret (secret, record.secret))
            problem = "secret";
        else
            problem.clear();

        if (! problem.empty())
            return std::nullopt;

        // The range given to the read above makes this narrowing lossless.
        record.port = static_cast<std::uint16_t> (port);
        return record;
    }
} // namespace

std::optional<proto::Discovery> parseDiscovery (const std::string& text)
{
    std::string problem;
    return parseExplained (text, problem);
}

std::string discoveryProblem (const std::string& text)
{
    std::string problem;
    parseExplained (text, problem);
    return problem;
}

} // namespace bridge

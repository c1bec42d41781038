#include "proto/JsonWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <random>

using namespace bridge::proto;

namespace
{
std::string numText (double value)
{
    std::string out;
    json::num (out, value);
    return out;
}

/** The text the rule asks for, worked out independently with printf's %g and
    strtod under the C locale. */
std::string referenceText (double value)
{
    static const locale_t c = newlocale (LC_ALL_MASK, "C", nullptr);
    const auto previous = uselocale (c);

    char text[64];
    for (const int precision : { 15, 16, 17 })
    {
        std::snprintf (text, sizeof text, "%.*g", precision, value);
        if (precision == 17 || std::strtod (text, nullptr) == value)
            break;
    }

    uselocale (previous);
    return text;
}

/** A locale whose decimal separator is a comma, or empty. */
const char* commaLocale()
{
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
    {
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            std::setlocale (LC_ALL, "C");
            return name;
        }
    }
    return nullptr;
}

std::vector<double> sampleOfDoubles()
{
    std::mt19937_64 random (20261216);
    std::vector<double> values;

    // Uniform bit patterns: every exponent range, subnormals, both signs.
    for (int i = 0; i < 300000; ++i)
    {
        const auto bits = random();
        double value;
        std::memcpy (&value, &bits, sizeof value);
        if (std::isfinite (value))
            values.push_back (value);
    }

    // Subnormals, the edges of the range, and zeros.
    for (int i = 0; i < 20000; ++i)
    {
        const auto mantissa = random() & ((std::uint64_t { 1 } << 52) - 1);
        double value;
        std::memcpy (&value, &mantissa, sizeof value);
        values.push_back (value);
        values.push_back (-value);
    }
    for (const double v : { 0.0, -0.0, std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::epsilon() })
        values.push_back (v);

    // Integers near 2^53 and ordinary magnitudes that audio metadata carries.
    const double twoTo53 = 9007199254740992.0;
    for (int d = -2000; d <= 2000; ++d)
        values.push_back (twoTo53 + d);
    std::uniform_real_distribution<double> seconds (0.0, 86400.0);
    std::uniform_int_distribution<std::int64_t> samples (-(std::int64_t { 1 } << 53), std::int64_t { 1 } << 53);
    for (int i = 0; i < 50000; ++i)
    {
        values.push_back (seconds (random));
        values.push_back (static_cast<double> (samples (random)));
        values.push_back (std::round (seconds (random) * 1000.0) / 1000.0);
    }
    return values;
}
} // namespace

TEST (JsonNum, AwkwardValuesAreWrittenExactlyInEveryLocale)
{
    const std::pair<double, const char*> cases[] = {
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 2.0 / 3.0, "0.6666666666666666" },
        { 48000.0, "48000" },
        { 44100.5, "44100.5" },
        { 1e15, "1e+15" },
        { 1e16, "1e+16" },
        { 1e21, "1e+21" },
        { 1e22, "1e+22" },
        { 9007199254740992.0, "9007199254740992" },
        { 1e-5, "1e-05" },
        { 1e-7, "1e-07" },
        { 0.0, "0" },
        { -0.0, "-0" },
        { 123456789012345678.0, "1.2345678901234568e+17" },
        { 120.5, "120.5" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { std::numeric_limits<double>::min(), "2.2250738585072014e-308" },
        { std::nextafter (std::numeric_limits<double>::min(), 0.0), "2.225073858507201e-308" },
        { std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324" },
        { -std::numeric_limits<double>::denorm_min(), "-4.94065645841247e-324" },
        { 3 * std::numeric_limits<double>::denorm_min(), "1.48219693752374e-323" },
        { 1e-310, "9.99999999999997e-311" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };

    const char* comma = commaLocale();
    if (comma == nullptr && std::getenv ("BRIDGE_REQUIRE_COMMA_LOCALE") != nullptr)
        FAIL() << "no locale with a decimal comma is installed";

    for (const char* locale : { "C", comma })
    {
        if (locale == nullptr)
            continue;
        ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr);
        for (const auto& [value, written] : cases)
            EXPECT_EQ (numText (value), written) << value << " in locale " << locale;
        std::setlocale (LC_ALL, "C");
    }
}

TEST (JsonNum, RandomDoublesTakeTheShortestOf15To17DigitsThatReadsBack)
{
    int failures = 0;
    for (const double value : sampleOfDoubles())
    {
        const auto text = numText (value);
        const auto expected = referenceText (value);
        const double back = std::strtod (text.c_str(), nullptr);

        const bool same = text == expected && back == value && std::signbit (back) == std::signbit (value);
        if (! same && ++failures <= 10)
            ADD_FAILURE() << "value " << expected << " written as " << text;
    }
    EXPECT_EQ (failures, 0);
}

TEST (JsonNum, TextDoesNotDependOnTheProcessLocale)
{
    const auto* name = commaLocale();
    if (name == nullptr)
    {
        if (std::getenv ("BRIDGE_REQUIRE_COMMA_LOCALE") != nullptr)
            FAIL() << "no locale with a decimal comma is installed";
        GTEST_SKIP() << "no locale with a decimal comma is installed here";
    }

    const auto values = sampleOfDoubles();
    std::vector<std::string> inC;
    for (std::size_t i = 0; i < values.size(); i += 7)
        inC.push_back (numText (values[i]));

    ASSERT_NE (std::setlocale (LC_ALL, name), nullptr);
    char comma[8];
    std::snprintf (comma, sizeof comma, "%.1f", 0.5);
    const bool localeUsesComma = std::string (comma) == "0,5";

    std::vector<std::string> inComma;
    for (std::size_t i = 0; i < values.size(); i += 7)
        inComma.push_back (numText (values[i]));
    std::setlocale (LC_ALL, "C");

    EXPECT_TRUE (localeUsesComma);
    EXPECT_EQ (inComma, inC);
}

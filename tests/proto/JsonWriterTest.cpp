#include "proto/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge::proto;

TEST (JsonWriter, StringEscapingIsByteExact)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        { "a\"b", "\"a\\\"b\"" },
        { "\t", "\"\\u0009\"" },
        { "\n", "\"\\u000a\"" },
        { std::string (1, '\0'), "\"\\u0000\"" },
        { "\x1f", "\"\\u001f\"" },
        { "back\\slash", "\"back\\\\slash\"" },
        { "\x7f", "\"\x7f\"" },
        { "\xc3\xa9", "\"\xc3\xa9\"" },
        { "\xff\xfe", "\"\xff\xfe\"" }, // not UTF-8: passed through
        { "", "\"\"" },
    };
    for (const auto& c : cases)
    {
        std::string out;
        json::str (out, c.text);
        EXPECT_EQ (out, c.written);
    }
}

TEST (JsonWriter, KeysAreSeparatedByCommasAfterTheFirst)
{
    std::string out = "{";
    bool first = true;
    json::key (out, first, "a");
    EXPECT_FALSE (first);
    EXPECT_EQ (out, "{\"a\":");
    json::integer (out, -12);
    json::key (out, first, "bB");
    json::null (out);
    out += '}';
    EXPECT_EQ (out, "{\"a\":-12,\"bB\":null}");
}

TEST (JsonWriter, IntegersAreDecimalWithoutPadding)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "0" }, { 7, "7" }, { -1, "-1" }, { 48000, "48000" },
        { INT64_MAX, "9223372036854775807" }, { INT64_MIN, "-9223372036854775808" },
    };
    for (const auto& [value, written] : cases)
    {
        std::string out;
        json::integer (out, value);
        EXPECT_EQ (out, written);
    }
}

TEST (JsonObject, MembersAreWrittenInOrderWithCommasAndEscaping)
{
    std::string out;
    json::Object (out)
        .str ("name", "Lead \"Vox\"\n")
        .integer ("conn", -3)
        .count ("frames", 18446744073709551615u)
        .boolean ("ok", true)
        .null ("firstFrame")
        .str ("say\"s", "")
        .end();
    EXPECT_EQ (out, R"({"name":"Lead \"Vox\"\u000a","conn":-3,"frames":18446744073709551615,"ok":true,"firstFrame":null,"say\"s":""})");
}

TEST (JsonObject, NumbersAreWrittenAsNumWritesThem)
{
    const std::pair<double, const char*> cases[] = {
        { 0.1, "0.1" }, { -1.0, "-1" }, { 12.5, "12.5" }, { 1e300, "1e+300" },
        { std::nan (""), "null" }, { HUGE_VAL, "null" }, { -HUGE_VAL, "null" },
    };
    for (const auto& [value, written] : cases)
    {
        std::string out;
        json::Object (out).num ("ms", value).end();
        EXPECT_EQ (out, std::string (R"({"ms":)") + written + "}");
    }
}

TEST (JsonObject, ArraysAndObjectsNest)
{
    std::string out;
    json::Array rows (out);
    rows.end();
    EXPECT_EQ (out, "[]");

    out.clear();
    json::Object object (out);
    json::Object (object.member ("empty")).end();
    json::Array steps (object.member ("steps"));
    for (const int step : { 1, 2 })
        json::Object (steps.next()).integer ("step", step).end();
    json::Array (steps.next()).end();
    steps.end();
    object.boolean ("healthy", false).end();
    EXPECT_EQ (out, R"({"empty":{},"steps":[{"step":1},{"step":2},[]],"healthy":false})");
}

TEST (TruncateUtf8, CutsBeforeTheCharacterThatStraddlesTheLimit)
{
    const std::string hello = "h\xc3\xa9llo";
    EXPECT_EQ (truncateUtf8 (hello, 2), "h");
    EXPECT_EQ (truncateUtf8 (hello, 3), "h\xc3\xa9");
    EXPECT_EQ (truncateUtf8 (hello, 6), hello);
    EXPECT_EQ (truncateUtf8 (hello, 100), hello);
    EXPECT_EQ (truncateUtf8 ("\xe2\x82\xac", 2), "");             // no lead byte before the limit
    EXPECT_EQ (truncateUtf8 ("\xf0\x9f\x8e\xb5x", 4), "\xf0\x9f\x8e\xb5");
    EXPECT_EQ (truncateUtf8 ("\xf0\x9f\x8e\xb5x", 3), "");
    EXPECT_EQ (truncateUtf8 ("abc", 0), "");
}

TEST (TruncateUtf8, ProtocolLimitsNeverSplitACharacter)
{
    // Two-, three- and four-byte characters around each limit the protocol uses.
    for (const std::size_t limit : { 32u, 64u, 256u, 1024u })
    {
        for (const std::string character : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5" })
        {
            for (std::size_t lead = 0; lead < 4; ++lead)
            {
                std::string text (lead, 'a');
                while (text.size() <= limit + 4)
                    text += character;

                const auto cut = truncateUtf8 (text, limit);
                EXPECT_LE (cut.size(), limit);
                EXPECT_GT (cut.size() + character.size(), limit); // drops at most the straddling character
                EXPECT_EQ ((cut.size() - lead) % character.size(), 0u);
                EXPECT_EQ (text.compare (0, cut.size(), cut), 0);
            }
        }
    }
}

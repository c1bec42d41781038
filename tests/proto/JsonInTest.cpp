/*
 * Exercises JsonIn, which parses one JSON object on construction and then gives out typed members
 * by name. Failures are reported through error(): the constructor sets it for an unusable
 * document, and a failed read returns false and records the member's name unless an error is
 * already there. Many of the cases are texts that must be caught before JUCE's parser handles
 * them, such as bad UTF-8, deep nesting, odd minus signs and very long numbers. A final run over
 * random input looks for anything the tables miss.
 */
#include "proto/JsonIn.h"

#include <gtest/gtest.h>

#include <optional>

#include <random>
#include <set>

using namespace bridge::proto;

namespace
{
// Passes the size and does not rely on the terminator, so a 0 byte inside the text reaches JsonIn.
JsonIn parse (const std::string& text)
{
    return JsonIn (text.data(), text.size());
}
} // namespace

TEST (JsonIn, ConstructionErrors)
{
    // Blank text and arrays are "not a JSON object", while a bare 42 is "not JSON". Text behind
    // the closing brace is ignored.
    const std::pair<std::string, std::string> cases[] = {
        { "", "not a JSON object" },
        { "   ", "not a JSON object" },
        { "[1,2]", "not a JSON object" },
        { "{", "not JSON" },
        { "\x80", "not UTF-8" },
        { "{\"a\":\xc3}", "not UTF-8" },
        // JUCE's decoder reads a longer form of '9' as '9', and its strings
        // end at a 0 byte that its own check stops at: neither may hide a
        // number from the bounds the parser needs.
        { "{\"a\":1\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9\xc0\xb9}", "not UTF-8" },
        { std::string ("[-\0" "99999999999999999999]", 24), "not JSON" },
        // JUCE's parser takes the character after a minus sign for a digit,
        // whatever it is, and goes on through the digits behind it.
        { "{\"a\":-\"1444444444444444444444444444\"}", "not JSON" },
        { "{\"a\":-'1444444444444444444444444444'}", "not JSON" },
        { "{\"a\":--1}", "not JSON" },
        { "{\"a\":-}", "not JSON" },
        { "{\"a\":- 1,\"b\":1e-5,\"c\":\"-x\",\"d\":-0}", "" },

        { "42", "not JSON" },
        { "{\"a\":1} trailing text", "" },
        { " {\"a\":1}", "" },
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ (parse (text).error(), error) << text;

    // A null pointer of size 0 counts as empty text, like the first row.
    EXPECT_EQ (JsonIn (nullptr, 0).error(), "not a JSON object");
}

TEST (JsonIn, DeepNestingIsRefusedBeforeTheParserRecurses)
{
    // Far deeper than any stack would survive in a recursive parser.
    const std::string deep = "{\"a\":" + std::string (200000, '[');
    // The unclosed brackets would earn this error anyway; what matters is that the call returns
    // and does not overflow the stack.
    EXPECT_EQ (parse (deep).error(), "not JSON");

    std::string atLimit = "{\"a\":";
    // The object is itself one level, so counting from 1 adds maxDepth - 1 brackets and reaches
    // exactly maxDepth, which is still allowed.
    for (int i = 1; i < JsonIn::maxDepth; ++i)
        atLimit += '[';
    for (int i = 1; i < JsonIn::maxDepth; ++i)
        atLimit += ']';
    atLimit += '}';
    EXPECT_EQ (parse (atLimit).error(), "");

    // Brackets inside strings are text, not nesting.
    const std::string inString = "{\"a\":\"" + std::string (1000, '[') + "\",\"b\":'\\'{{{{'}";
    // The second value is in single quotes and contains an escaped one. A scan that ended the
    // string there would count the four braces as nesting.
    auto in = parse (inString);
    EXPECT_EQ (in.error(), "");
    std::string a;
    EXPECT_TRUE (in.text ("a", 2000, a));
    EXPECT_EQ (a.size(), 1000u);
}

TEST (JsonIn, IntegerReads)
{
    auto in = parse (R"({"five":5.0,"half":5.5,"zero":0,"str":"5","yes":true,"nil":null,"big":1000,"huge":9223372036854775808,"neg":-3})");
    std::int64_t out = -1;
    // 5.0 is a whole number and is read as 5, whereas 5.5 below is refused and not rounded.
    EXPECT_TRUE (in.integer ("five", 1, 10, out));
    EXPECT_EQ (out, 5);

    for (const char* name : { "half", "zero", "str", "yes", "nil", "big", "huge", "neg", "missing" })
    {
        // Parsed anew for each name, because error() keeps the first failure and would otherwise
        // go on saying "half".
        JsonIn fresh = parse (R"({"half":5.5,"zero":0,"str":"5","yes":true,"nil":null,"big":1000,"huge":9223372036854775808,"neg":-3})");
        std::int64_t value = 77;
        // The range 1 to 999 refuses 0, 1000 and -3. "huge" gets the widest upper bound, and its
        // value, 2^63, is still one above INT64_MAX.
        EXPECT_FALSE (fresh.integer (name, 1, name == std::string ("huge") ? INT64_MAX : 999, value)) << name;
        EXPECT_EQ (value, 77);
        EXPECT_EQ (fresh.error(), name);
    }
}

TEST (JsonIn, NumbersTooLongForTheParserAreNeverWrappedRound)
{
    struct Case
    {
        const char* json;
        std::optional<std::int64_t> read; ///< what integer ("n", 0, INT64_MAX) gives, if anything
    };
    // Wrapped to 64 bits, -18446744073709551615 would become 1 and pass the range, so it must be
    // refused. Long digits alone are no reason to refuse: 10^22 with e-20 is 100. The row ending
    // in E-00000000000000000019 is 10 plus 5e-20, which a double cannot tell from 10. The padded
    // -3 fails only because the range starts at 0.
    const Case cases[] = {
        { R"({"n":18446744073709558616})", std::nullopt },          // 2^64 + 7000: once read as 7000
        { R"({"n":-18446744073709551615})", std::nullopt },
        { R"({"n":100000000000000000000000000000000000007})", std::nullopt },
        { R"({"n":100000000000000000})", 100000000000000000 },      // 18 digits are read as before
        { R"({"n":0000000000000000000000042})", 42 },               // zeros in front are not digits that count
        { R"({"n":1e99999999999999999999})", std::nullopt },        // an exponent past the parser's int
        { R"({"n":5e00000000000000000000001})", 50 },
        { R"({"n":7,"s":"18446744073709558616 1e99999999999"})", 7 }, // strings are left alone
        // A long integer part with a fraction or an exponent keeps its value.
        { R"({"n":10000000000000000000000e-20})", 100 },
        { R"({"n":10000000000000000000000.0e-20})", 100 },
        { R"({"n":-00000000000000000000000000000000000000000000000000000000000000000003})", std::nullopt },
        { R"({"n":100000000000000000000.5E-00000000000000000019})", 10 },
        { R"({"n":100000000000000000000e99999999999999})", std::nullopt },
        { R"({"n":100000000000000000000.})", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        auto in = parse (c.json);
        // A number that is too long does not spoil the document; only reading that member fails.
        ASSERT_EQ (in.error(), "");
        std::int64_t value = -1;
        EXPECT_EQ (in.integer ("n", 0, INT64_MAX, value), c.read.has_value());
        if (c.read)
        {
            EXPECT_EQ (value, *c.read);
        }
    }

    // The 23 digits and the large exponent are string content here and must come back byte for
    // byte.
    auto text = parse (R"({"s":"12345678901234567890123 9e123456789"})");
    std::string s;
    EXPECT_TRUE (text.text ("s", 100, s));
    EXPECT_EQ (s, "12345678901234567890123 9e123456789");
}

TEST (JsonIn, TextIsCutWithoutSplittingACharacter)
{
    // The limits below count bytes: h takes one and é two. A limit of 2 would split the é, so only
    // h is returned, and 3 is the first limit that fits both.
    const std::string object = "{\"s\":\"h\xc3\xa9llo\",\"n\":1}";
    std::string out;
    {
        auto in = parse (object);
        EXPECT_TRUE (in.text ("s", 2, out));
        EXPECT_EQ (out, "h");
        EXPECT_TRUE (in.text ("s", 3, out));
        EXPECT_EQ (out, "h\xc3\xa9");
        // Reading does not use up a member, so it can be read again with another limit.
        EXPECT_TRUE (in.text ("s", 100, out));
        EXPECT_EQ (out, "h\xc3\xa9llo");
    }
    {
        auto in = parse (object);
        // A failed read must leave the caller's text as it was.
        out = "kept";
        EXPECT_FALSE (in.text ("n", 10, out));
        EXPECT_EQ (out, "kept");
        EXPECT_EQ (in.error(), "n");
    }
}

TEST (JsonIn, FirstErrorIsKeptAndNullCountsAsPresent)
{
    auto in = parse (R"({"accept":"true","app":1,"v":null})");
    bool accept = false;
    std::string app;
    EXPECT_FALSE (in.boolean ("accept", accept));
    EXPECT_FALSE (in.text ("app", 64, app));
    EXPECT_EQ (in.error(), "accept");
    EXPECT_TRUE (in.has ("v"));
    EXPECT_FALSE (in.has ("w"));
    // has() counts a null member as present, but it is no boolean, so the read fails.
    EXPECT_FALSE (in.boolean ("v", accept));
}

TEST (JsonIn, TypedReadsOnAFailedParseFailNamingTheMember)
{
    auto in = parse ("[]");
    bool value = true;
    EXPECT_FALSE (in.boolean ("x", value));
    EXPECT_FALSE (in.has ("x"));
    // The parse error came first, so the failed read of x does not replace it.
    EXPECT_EQ (in.error(), "not a JSON object");
}

TEST (JsonIn, ArbitraryBytesGiveOneOfItsErrorTexts)
{
    std::mt19937 random (99);
    // JSON punctuation, digits, the letters of true, false and null, and stray UTF-8 bytes get
    // further into the parser than purely random bytes would.
    const std::string alphabet = "{}[]\"':,\\ 0123456789.eE+-truefalsnl\x80\xc3\xa9\t\n";
    const std::set<std::string> allowed { "", "not UTF-8", "not JSON", "not a JSON object", "x" };

    for (int trial = 0; trial < 20000; ++trial)
    {
        std::string text (random() % 64, ' ');
        // Even trials draw from the alphabet and odd ones take any byte, 0 included. Every third
        // trial gets a leading brace, which falls on both kinds.
        const bool fromAlphabet = trial % 2 == 0;
        for (auto& c : text)
            c = fromAlphabet ? alphabet[random() % alphabet.size()] : static_cast<char> (random());
        if (trial % 3 == 0)
            text = "{" + text;

        JsonIn in (text.data(), text.size());
        std::int64_t i = 0;
        std::string s;
        bool b = false;
        // The return values do not matter, since x may or may not exist. It is the only name asked
        // for, so it is the only member name allowed as an error.
        in.integer ("x", 1, 10, i);
        in.text ("x", 4, s);
        in.boolean ("x", b);
        EXPECT_TRUE (allowed.count (in.error()) == 1) << in.error();
    }
}

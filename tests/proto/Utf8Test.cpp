#include "proto/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using bridge::proto::isWellFormedUtf8;

TEST (Utf8, OnlyCompleteShortestFormsOfScalarValuesPass)
{
    const struct
    {
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        { "", true },
        { "plain {\"a\":1}", true },
        { std::string ("a\0b", 3), true },        // a 0 byte is a character here
        { "\xc3\xa9", true },                      // é
        { "\xe2\x82\xac", true },                  // €
        { "\xf0\x9f\x8e\xa7", true },              // 🎧
        { "\xf4\x8f\xbf\xbf", true },              // U+10FFFF, the last
        { "\xed\x9f\xbf", true },                  // U+D7FF, just below the surrogates
        { "\xb9", false },                         // a continuation byte alone
        { "\xc0\xb9", false },                     // '9' in two bytes
        { "\xc1\xbf", false },
        { "\xe0\x80\xb9", false },                 // '9' in three bytes
        { "\xe0\x9f\xbf", false },                 // U+07FF in three bytes
        { "\xf0\x80\x80\xb9", false },             // '9' in four bytes
        { "\xf0\x8f\xbf\xbf", false },             // U+FFFF in four bytes
        { "\xed\xa0\x80", false },                 // a surrogate
        { "\xf4\x90\x80\x80", false },             // past U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\xc3", false },                         // cut short at the end
        { "\xe2\x82", false },
        { "\xe2\x82x", false },                    // cut short before another character
        { "\xf0\x9f\x8e", false },
        { std::string ("ok\0\xc0\xb9", 5), false }, // nothing after a 0 byte goes unchecked
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed);
    }

    EXPECT_TRUE (isWellFormedUtf8 (nullptr, 0));
}

/*
 * Pins the two JSON messages that open a session: the text toJson makes from a Hello, and how
 * readWelcome accepts, trims or refuses the reply. The Hello tests start from one typical value
 * and change single members of it. The Welcome tests go through a helper that checks the return
 * value and the error text together, since success must come with an empty error.
 */
#include "proto/Hello.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

namespace
{
// pair, project and the transport's loop stay unset here, which gives the exact-text test its
// three null values.
Hello typicalHello()
{
    Hello hello;
    hello.plugin = "0.1.0";
    hello.build = "release";
    hello.format = "vst3";
    hello.hostName = "Hostly";
    hello.hostVersion = "";
    hello.pid = 4242;
    hello.parentPid = 1;
    hello.id = "0123456789abcdef0123456789abcdef";
    hello.role = "live";
    hello.name = "Lead \"Vox\"";
    hello.rate = 48000.0;
    hello.channels = 2;
    hello.maxFrames = 512;
    hello.frame = 96000;
    hello.transport.known = true;
    hello.transport.playing = true;
    hello.transport.samples = 96000;
    hello.transport.seconds = 2.0;
    hello.transport.ppq = 4.0;
    hello.transport.bpm = 120.0;
    hello.transport.timeSig = std::pair { 4, 4 };
    return hello;
}

// ok is the expected outcome. out belongs to the caller and may still hold values from an earlier
// call, which the test of accepted and refused replies relies on.
std::string welcome (bool ok, const std::string& body, Welcome& out)
{
    // Not empty at the start, so a successful readWelcome has to clear it.
    std::string error = "stale";
    EXPECT_EQ (readWelcome (body.data(), body.size(), out, error), ok) << body;
    EXPECT_EQ (error.empty(), ok);
    return error;
}

// A bare member without comma or braces, to be joined into the raw literals. Its value is 32
// lower-case hex digits, the form an id must have.
const std::string goodId = "\"id\":\"0123456789abcdef0123456789abcdef\"";
} // namespace

TEST (Hello, JsonIsByteExactWithKeysInOrderAndNullForAbsentValues)
{
    // Whole doubles lose their fraction, so 48000.0 is written as 48000 and 2.0 as 2. Unset
    // members appear as null, so their keys stay in the text.
    EXPECT_EQ (toJson (typicalHello()),
               R"({"plugin":"0.1.0","build":"release","format":"vst3","host":{"name":"Hostly","version":""},)"
               R"("pid":4242,"parentPid":1,"id":"0123456789abcdef0123456789abcdef","role":"live","pair":null,)"
               R"("name":"Lead \"Vox\"","project":null,"rate":48000,"channels":2,"maxFrames":512,"frame":96000,)"
               R"("transport":{"known":true,"playing":true,"recording":false,"looping":false,"offline":false,)"
               R"("samples":96000,"seconds":2,"ppq":4,"bpm":120,"loop":null,"timeSig":[4,4]}})");
}

TEST (Hello, LongTextsAreCutToTheirLimits)
{
    auto hello = typicalHello();
    hello.name = std::string (300, 'n');
    hello.plugin = std::string (40, 'p');
    hello.hostName = std::string (63, 'h') + "\xc3\xa9";   // the é straddles byte 64
    hello.hostVersion = std::string (70, 'v');
    hello.project = std::string (1023, 'j') + "\xe2\x82\xac"; // the € straddles byte 1024
    hello.pair = "with\nnewline";

    // The limits count bytes: 256 for name, 32 for plugin, 64 for each host text and 1024 for
    // project.
    const auto text = toJson (hello);
    EXPECT_NE (text.find ("\"name\":\"" + std::string (256, 'n') + "\""), std::string::npos);
    EXPECT_NE (text.find ("\"plugin\":\"" + std::string (32, 'p') + "\""), std::string::npos);
    // The host name ends at 63 bytes, because keeping the first half of a two-byte character would
    // leave invalid UTF-8. project drops to 1023 for the same reason.
    EXPECT_NE (text.find ("\"host\":{\"name\":\"" + std::string (63, 'h') + "\",\"version\":\"" + std::string (64, 'v') + "\"}"),
               std::string::npos);
    EXPECT_NE (text.find ("\"project\":\"" + std::string (1023, 'j') + "\""), std::string::npos);
    EXPECT_NE (text.find ("\"pair\":\"with\\u000anewline\""), std::string::npos);
}

TEST (Hello, RateIsRoundedHalvesAwayFromZero)
{
    // A half moves away from zero, so 44100.5 gives 44101 and -0.5 gives -1. NaN and 1e300 have no
    // std::int64_t value, and converting them directly would be undefined; they give 0.
    const std::pair<double, std::int64_t> cases[] = {
        { 48000.0, 48000 }, { 44100.5, 44101 }, { 44100.4999, 44100 }, { 88199.5, 88200 }, { -0.5, -1 },
        { std::numeric_limits<double>::quiet_NaN(), 0 }, { 1e300, 0 },
    };
    for (const auto& [rate, sent] : cases)
        EXPECT_EQ (roundedRate (rate), sent) << rate;

    auto hello = typicalHello();
    hello.rate = 44100.5;
    EXPECT_NE (toJson (hello).find ("\"rate\":44101,"), std::string::npos);
}

TEST (Welcome, AcceptedAndRefused)
{
    // Shared by all reads in this test, so each one has to replace or clear what the last one
    // left.
    Welcome w;
    welcome (true, R"({"accept":true,"app":"Sonderine","version":"2.1",)" + goodId + "}", w);
    EXPECT_TRUE (w.accept);
    EXPECT_EQ (w.app, "Sonderine");
    EXPECT_EQ (w.version, "2.1");
    EXPECT_FALSE (w.reason.has_value());
    EXPECT_EQ (w.id, "0123456789abcdef0123456789abcdef");

    // A refusal carries its reason; an accept drops one left from before.
    welcome (true, R"({"id":"ffffffffffffffffffffffffffffffff","reason":"x","version":"1","app":"A","accept":false,"extra":[1]})", w);
    // The refusal above also has its keys in another order and an unknown member, and neither is
    // an error.
    EXPECT_EQ (w.reason, std::optional<std::string> ("x"));
    welcome (true, R"({"accept":true,"app":"A","version":"1","reason":"ignored",)" + goodId + "}", w);
    EXPECT_FALSE (w.reason.has_value());

    // An over-long id is cut to 32 and then accepted; texts are cut to their limits.
    welcome (true, R"({"accept":true,"app":")" + std::string (70, 'a') + R"(","version":")" + std::string (40, 'v')
                       + R"(","id":"0123456789abcdef0123456789abcdef01234567"})", w);
    // The cut comes before the check, so 40 digits pass as their first 32. An id that is too short
    // gets no such help, as the 31-digit row of the error table shows.
    EXPECT_EQ (w.id, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (w.app.size(), 64u);
    EXPECT_EQ (w.version.size(), 32u);
}

TEST (Welcome, ErrorsNameTheFirstFailingMember)
{
    // With app and version both wrong, app is named. A missing reason fails only a refusal. The id
    // rows try 31 digits, an upper-case A, a g, a number and no id at all. When the document
    // itself is unusable, the error describes it and names no member.
    const std::pair<std::string, std::string> cases[] = {
        { R"({"accept":false,"app":"A","version":"1",)" + goodId + "}", "reason" },
        { R"({"accept":"true","app":"A","version":"1",)" + goodId + "}", "accept" },
        { R"({"app":"A","version":"1",)" + goodId + "}", "accept" },
        { R"({"accept":true,"app":7,"version":1,)" + goodId + "}", "app" },
        { R"({"accept":true,"app":"A","version":null,)" + goodId + "}", "version" },
        { R"({"accept":false,"app":"A","version":"1","reason":5,)" + goodId + "}", "reason" },
        { R"({"accept":true,"app":"A","version":"1","id":"0123456789abcdef0123456789abcde"})", "id" },
        { R"({"accept":true,"app":"A","version":"1","id":"A123456789abcdef0123456789abcdef"})", "id" },
        { R"({"accept":true,"app":"A","version":"1","id":"0123456789abcdef0123456789abcdeg"})", "id" },
        { R"({"accept":true,"app":"A","version":"1","id":12})", "id" },
        { R"({"accept":true,"app":"A","version":"1"})", "id" },
        { "[]", "not a JSON object" },
        { "{\"accept\":tru", "not JSON" },
        { "\xff", "not UTF-8" },
    };
    for (const auto& [body, error] : cases)
    {
        Welcome w;
        EXPECT_EQ (welcome (false, body, w), error) << body;
    }
}

// The host's command line and transport script, read from tables of cases.

#include "Options.h"

#include <gtest/gtest.h>

namespace
{
using Kind = host::Action::Kind;

// Puts the plug-in option before a case's own arguments, since parseOptions refuses a command line
// without it. The vector is taken by value, so the caller's braces stay a plain list of the
// options under test.
std::vector<std::string> withPlugin (std::vector<std::string> args)
{
    args.insert (args.begin(), { "--plugin", "B.vst3" });
    return args;
}
} // namespace

TEST (HostOptions, DefaultsWhenOnlyThePluginIsGiven)
{
    std::string error;
    const auto options = host::parseOptions (withPlugin ({}), error);
    ASSERT_TRUE (options) << error;
    EXPECT_EQ (options->pluginPath, "B.vst3");
    EXPECT_EQ (options->tracks, std::vector<std::string> { "Track 1" });
    EXPECT_EQ (options->rate, 48000.0);
    EXPECT_EQ (options->block, 512);
    EXPECT_FALSE (options->randomBlocks);
    EXPECT_EQ (options->channels, 2);
    EXPECT_EQ (options->seconds, 10.0);
    EXPECT_EQ (options->leadIn, 1.0);
    EXPECT_EQ (options->signal, host::SignalKind::Music);
    // With no --script the script is one play at 0, not an empty one. The size is asserted first
    // because script[0] may not be read from an empty vector.
    ASSERT_EQ (options->script.size(), 1u);
    EXPECT_EQ (options->script[0].kind, Kind::Play);
    EXPECT_EQ (options->script[0].at, 0.0);
}

TEST (HostOptions, ReadsEveryOption)
{
    std::string error;
    // --signal is left out because it and --input exclude each other. Where a default is checked
    // above, the value here differs from it, so an option that was accepted but dropped would
    // show.
    const auto options = host::parseOptions (withPlugin ({ "--tracks", "Kick,Lead Vocal,", "--rate", "96000", "--block", "32",
                                                           "--random-blocks", "--channels", "8", "--seconds", "2.5", "--lead-in", "0",
                                                           "--input", "in.wav", "--script", "", "--state-in", "s", "--out", "o", "--png", "p" }),
                                             error);
    ASSERT_TRUE (options) << error;
    // A comma at the end still separates: "Kick,Lead Vocal," gives three names, the last one
    // empty.
    EXPECT_EQ (options->tracks, (std::vector<std::string> { "Kick", "Lead Vocal", "" }));
    EXPECT_EQ (options->rate, 96000.0);
    EXPECT_EQ (options->block, 32);
    EXPECT_TRUE (options->randomBlocks);
    EXPECT_EQ (options->channels, 8);
    EXPECT_EQ (options->seconds, 2.5);
    EXPECT_EQ (options->leadIn, 0.0);
    EXPECT_EQ (options->signal, host::SignalKind::File);
    EXPECT_EQ (options->inputFile, "in.wav");
    // An empty --script means no actions at all, unlike a missing one, which plays from 0.
    EXPECT_TRUE (options->script.empty());
    EXPECT_EQ (options->stateIn, "s");
    EXPECT_EQ (options->outDir, "o");
    EXPECT_EQ (options->pngDir, "p");
}

TEST (HostOptions, RefusesBadCommandLines)
{
    // Track numbers in a script count from 0 and are checked against --tracks: "A,B" has tracks 0
    // and 1, so rename=2 is refused, and with the single default track remove=1 finds nothing. 3
    // channels is a readable number and gets a message listing the choices, while 64k is a bad
    // value.
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        { "no plug-in", { "--tracks", "A" }, "--plugin is required" },
        { "an unknown option", withPlugin ({ "--colour", "red" }), "unknown option --colour" },
        { "a value missing at the end", withPlugin ({ "--rate" }), "bad or missing value for --rate" },
        { "3 channels", withPlugin ({ "--channels", "3" }), "--channels must be 1, 2 or 8" },
        { "6 channels", withPlugin ({ "--channels", "6" }), "--channels must be 1, 2 or 8" },
        { "a block of 0", withPlugin ({ "--block", "0" }), "bad or missing value for --block" },
        { "a block with trailing text", withPlugin ({ "--block", "64k" }), "bad or missing value for --block" },
        { "a rate of zero", withPlugin ({ "--rate", "0" }), "bad or missing value for --rate" },
        { "negative seconds", withPlugin ({ "--seconds", "-1" }), "bad or missing value for --seconds" },
        { "an unknown signal", withPlugin ({ "--signal", "noise" }), "bad or missing value for --signal" },
        { "signal and input", withPlugin ({ "--signal", "sine", "--input", "a.wav" }), "--signal and --input exclude each other" },
        { "a rename of a missing track", withPlugin ({ "--tracks", "A,B", "--script", "1:rename=2=C" }), "--script: no track 2" },
        { "a removal of a missing track", withPlugin ({ "--script", "1:remove=1" }), "--script: no track 1" },
        { "save without a folder", withPlugin ({ "--script", "1:save" }), "--script: save needs --out" },
        { "a bad script item", withPlugin ({ "--script", "0:play;1:jump" }), "--script: cannot read \"1:jump\"" },
    };

    for (const auto& c : cases)
    {
        // A new string for each case, so a message left by the case before cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE (host::parseOptions (c.args, error)) << c.what;
        EXPECT_EQ (error, c.error) << c.what;
    }
}

TEST (HostScript, ReadsEveryActionInTimeOrder)
{
    std::string error;
    // The items are written out of order: 3:stop comes first but must end up at index 4. Items at
    // the same time keep their written order, so noloop stays before relocate at 2, and record=on
    // before record=off at 5; swapped, the recording would be left on.
    const auto script = host::parseScript ("3:stop;0:play;1.5:loop=2-4.5;2:noloop;2:relocate=12.25;4:tempo=90;4:timesig=7/8;"
                                           "5:record=on;5:record=off;6:rename=1=Bass = DI: left;7:remove=0;8:offline=2.5;9:save;"
                                           "9.5:reset;10:prepare=96000",
                                           error);
    ASSERT_TRUE (script) << error;

    const std::vector<std::pair<double, Kind>> expected {
        { 0.0, Kind::Play }, { 1.5, Kind::Loop }, { 2.0, Kind::NoLoop }, { 2.0, Kind::Relocate }, { 3.0, Kind::Stop },
        { 4.0, Kind::Tempo }, { 4.0, Kind::TimeSig }, { 5.0, Kind::Record }, { 5.0, Kind::Record }, { 6.0, Kind::Rename },
        { 7.0, Kind::Remove }, { 8.0, Kind::Offline }, { 9.0, Kind::Save }, { 9.5, Kind::Reset }, { 10.0, Kind::Prepare },
    };
    ASSERT_EQ (script->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ ((*script)[i].at, expected[i].first) << i;
        EXPECT_EQ ((*script)[i].kind, expected[i].second) << i;
    }

    // Indices are places after sorting: the loop is written third but is s[1].
    const auto& s = *script;
    EXPECT_EQ (s[1].value, 2.0);
    EXPECT_EQ (s[1].end, 4.5);
    EXPECT_EQ (s[3].value, 12.25);
    EXPECT_EQ (s[5].value, 90.0);
    EXPECT_EQ (s[6].numerator, 7);
    EXPECT_EQ (s[6].denominator, 8);
    EXPECT_TRUE (s[7].on);
    EXPECT_FALSE (s[8].on);
    EXPECT_EQ (s[9].track, 1);
    EXPECT_EQ (s[9].name, "Bass = DI: left"); // everything after the second '=' is the name
    EXPECT_EQ (s[10].track, 0);
    EXPECT_EQ (s[11].value, 2.5);
    EXPECT_EQ (s[14].value, 96000.0);
}

TEST (HostScript, RefusesMalformedItems)
{
    // A loop must end after it starts, so 2-2 is refused as well as 4-2. Actions without a value
    // refuse one, as in save=now. In the last entry the empty item between the two semicolons
    // spoils the script although play and stop are both well formed.
    const char* const items[] = {
        "play", "x:play", "-1:play", "1:", "1:dance", "1:play=now", "1:relocate", "1:relocate=-2", "1:loop=4-2",
        "1:loop=3", "1:loop=2-2", "1:tempo=0", "1:tempo=fast", "1:timesig=7", "1:timesig=0/4", "1:timesig=4/x",
        "1:record=yes", "1:rename=Bass", "1:rename=x=Bass", "1:remove=-1", "1:remove=a", "1:offline=0", "1:save=now",
        "1:reset=now", "1:prepare", "1:prepare=0", "1:prepare=fast",
        "0:play;;1:stop",
    };

    for (const auto* item : items)
    {
        std::string error;
        EXPECT_FALSE (host::parseScript (item, error)) << item;
        // Only the presence of a message is checked here; its wording for a bad item is compared
        // in RefusesBadCommandLines.
        EXPECT_FALSE (error.empty()) << item;
    }
}

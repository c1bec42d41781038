// bridge-e2e-report --svg, run as a real process over a hand-made run: three
// tracks, one of which drops its connection and comes back, one of which
// loses audio and bears a hostile name, and a peer log with what the tracks
// said. The picture must be XML that JUCE reads, a lane per track, red where
// audio is missing, a mark per event and names that stay text.

#include "CommandRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace
{
namespace fs = std::filesystem;

constexpr std::int64_t rate = 48000;
constexpr std::int64_t block = 480; // 10 ms
constexpr std::int64_t originNs = 1'000'000'000'000;
constexpr std::int64_t runFrames = 4 * rate;
constexpr std::int64_t playFrame = rate / 2;

// A track name as a bridge may send it: markup, quotes and a control character.
const std::string hostileName = "<b>\"Tom\" & 'Jerry'</b>\x01";
const std::string hostileNameJson = R"(<b>\"Tom\" & 'Jerry'</b>\u0001)";
const std::string hostileRename = "</text><svg onload=\"x\">&amp;";
const std::string hostileRenameJson = R"(</text><svg onload=\"x\">&amp;)";

std::int64_t nsOf (std::int64_t frame) { return originNs + frame * 1'000'000'000 / rate; }

double secondsOf (std::int64_t frame) { return static_cast<double> (nsOf (frame)) / 1.0e9; }

struct Fixture
{
    Fixture()
    {
        root = fs::temp_directory_path() / ("run-picture-" + std::to_string (::getpid()));
        fs::remove_all (root);
        fs::create_directories (root / "host");
        fs::create_directories (root / "peer");
    }

    ~Fixture() { fs::remove_all (root); }

    std::string host() const { return (root / "host").string(); }
    std::string peer() const { return (root / "peer").string(); }

    static void write (const fs::path& path, const std::string& text) { std::ofstream (path, std::ios::binary) << text; }

    /** The host played every block in real time from the origin, each
        processBlock taking 1 ms. */
    void writeHost() const
    {
        write (root / "host" / "host.json",
               R"([{"index":0,"name":"Kick","id":"k"},{"index":1,"name":")" + hostileNameJson + R"(","id":"h"},)"
               R"({"index":2,"name":"Keys","id":"c"}])");
        for (int track = 0; track < 3; ++track)
        {
            std::string starts = "frame,frames,ns\n", ends = starts;
            for (std::int64_t f = 0; f < runFrames; f += block)
            {
                const auto rowStart = std::to_string (f) + "," + std::to_string (block) + ",";
                starts += rowStart + std::to_string (nsOf (f)) + "\n";
                ends += rowStart + std::to_string (nsOf (f) + 1'000'000) + "\n";
            }
            write (root / "host" / (std::to_string (track) + ".timing.csv"), starts);
            write (root / "host" / (std::to_string (track) + ".ends.csv"), ends);
        }
    }

    /** Blocks [from, to) arriving 2 ms after the host processed them. */
    static std::string rows (std::int64_t from, std::int64_t to)
    {
        std::string text;
        for (std::int64_t f = from; f < to; f += block)
            text += std::to_string (f) + "," + std::to_string (block) + "," + std::to_string (nsOf (f + block - 1) + 2'000'000) + "\n";
        return text;
    }

    std::string arrivals (int conn, const std::string& rowsText) const
    {
        const auto path = root / "peer" / (std::to_string (conn) + ".arrivals.csv");
        write (path, "frame,frames,ns\n" + rowsText);
        return path.string();
    }

    /** Kick's first connection ends at 2 s and its second starts at 2.3 s with
        a restart mark; the hostile track loses 2.5 s to 2.6 s unannounced. */
    void writePeer() const
    {
        const auto summary = [&] (int conn, const char* id, const std::string& arrivalsPath) {
            return R"({"conn":)" + std::to_string (conn) + R"(,"id":")" + id + R"(","arrivals":")" + arrivalsPath + "\"}";
        };
        const auto lostFrom = 5 * rate / 2, lostTo = 26 * rate / 10;
        write (root / "peer" / "summary.json",
               "[" + summary (1, "k", arrivals (1, rows (playFrame, 2 * rate))) + ","
                   + summary (2, "h", arrivals (2, rows (playFrame, lostFrom) + rows (lostTo, runFrames))) + ","
                   + summary (3, "c", arrivals (3, rows (playFrame, runFrames))) + ","
                   + summary (4, "k", arrivals (4, rows (23 * rate / 10, runFrames))) + "]");

        const auto line = [] (double t, int conn, const std::string& rest) {
            return R"({"t":)" + juce::String (t, 3).toStdString() + R"(,"conn":)" + std::to_string (conn) + R"(,"event":)" + rest + "}\n";
        };
        const auto stopped = [] (const char* extra) {
            return std::string (R"("transport":{"known":true,"playing":false,"looping":)") + extra + "}";
        };
        std::string log;
        for (int conn = 1; conn <= 3; ++conn)
            log += line (secondsOf (0), conn, R"("connected")")
                 + line (secondsOf (0), conn, R"("hello","message":{"id":"x",)" + stopped (R"(false,"samples":0)") + "}")
                 + line (secondsOf (playFrame), conn, R"("restart","frame":)" + std::to_string (playFrame));
        log += line (secondsOf (2 * rate), 1, R"("closed","why":"connection reset")");
        log += line (secondsOf (22 * rate / 10), 4, R"("connected")");
        log += line (secondsOf (23 * rate / 10), 4, R"("restart","frame":)" + std::to_string (23 * rate / 10));
        log += line (secondsOf (3 * rate), 2, R"("transport","message":{)" + stopped (R"(false,"samples":120000)") + "}");
        log += line (secondsOf (31 * rate / 10), 2, R"("transport","message":{)" + stopped (R"(true,"samples":480000,"seconds":10)") + "}");
        log += line (secondsOf (33 * rate / 10), 2, R"("status","message":{"name":")" + hostileRenameJson + "\"}}");
        log += line (secondsOf (runFrames), 4, R"("closed","why":"bye removed")");
        write (root / "peer" / "events.jsonl", log);
    }

    /** What the host's script did, when the host wrote it down. */
    void writeScript() const
    {
        write (root / "host" / "script.json",
               R"({"leadIn":0.5,"actions":[{"at":0,"kind":"play"},{"at":2.5,"kind":"stop"},)"
               R"({"at":2.6,"kind":"relocate","value":10},{"at":2.7,"kind":"loop","value":10,"end":12},)"
               R"({"at":2.8,"kind":"rename","track":1,"name":")" + hostileRenameJson + R"("}]})");
    }

    fs::path root;
};

void collect (const juce::XmlElement& element, const juce::String& className, std::vector<const juce::XmlElement*>& out)
{
    if (element.getStringAttribute ("class") == className)
        out.push_back (&element);
    for (const auto* child : element.getChildIterator())
        collect (*child, className, out);
}

std::vector<const juce::XmlElement*> ofClass (const juce::XmlElement& root, const char* className)
{
    std::vector<const juce::XmlElement*> found;
    collect (root, className, found);
    return found;
}

std::string titleOf (const juce::XmlElement& element)
{
    const auto* title = element.getChildByName ("title");
    return title == nullptr ? std::string() : title->getAllSubText().toStdString();
}

/** Where the time axis writes `label`: the x of that tick. */
double tickX (const juce::XmlElement& svg, const juce::String& label)
{
    for (const auto* axis : ofClass (svg, "time-axis"))
        for (const auto* text : axis->getChildWithTagNameIterator ("text"))
            if (text->getAllSubText() == label)
                return text->getDoubleAttribute ("x");
    ADD_FAILURE() << "no tick " << label;
    return 0.0;
}

using Marks = std::multiset<std::pair<std::string, std::string>>; ///< kind and lane ("" when over every lane)
} // namespace

TEST (RunPicture, ShowsLanesGapsAndEveryEventOnOneTimeAxis)
{
    const Marks streamMarks { { "restart", "0" }, { "restart", "1" }, { "restart", "2" }, { "restart", "0" },
                              { "closed", "0" }, { "reconnect", "0" } };
    const struct
    {
        const char* what;
        bool script;
        Marks transport;
        std::string renameText; // a label that came from outside, read back as text
    } cases[] = {
        { "the host's script", true,
          { { "play", "" }, { "stop", "" }, { "relocate", "" }, { "loop", "" }, { "rename", "1" } }, hostileRename },
        { "what the tracks told the peer", false,
          { { "stop", "1" }, { "loop", "1" }, { "relocate", "1" }, { "rename", "1" } }, hostileRename },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Fixture run;
        run.writeHost();
        run.writePeer();
        if (c.script)
            run.writeScript();
        const auto svgPath = (run.root / "run.svg").string();

        const auto result = runCommand (BRIDGE_E2E_REPORT_PATH, { run.host(), run.peer(), "--svg", svgPath });
        ASSERT_EQ (result.status, 0) << result.err;

        juce::XmlDocument document { juce::File (svgPath) };
        const auto svg = document.getDocumentElement();
        ASSERT_NE (svg, nullptr) << document.getLastParseError();
        EXPECT_EQ (svg->getTagName(), "svg");

        const auto lanes = ofClass (*svg, "lane");
        ASSERT_EQ (lanes.size(), 3u);
        EXPECT_EQ (titleOf (*lanes[0]), "Kick");
        EXPECT_EQ (titleOf (*lanes[1]), hostileName.substr (0, hostileName.size() - 1) + "\xef\xbf\xbd");
        EXPECT_EQ (titleOf (*lanes[2]), "Keys");

        // Red where audio is missing, on the time axis the events use.
        const auto kickGaps = ofClass (*lanes[0], "gap");
        const auto lost = ofClass (*lanes[1], "gap");
        EXPECT_TRUE (ofClass (*lanes[2], "gap").empty());
        ASSERT_EQ (kickGaps.size(), 1u);
        ASSERT_EQ (lost.size(), 1u);
        EXPECT_EQ (titleOf (*kickGaps[0]).rfind ("no audio for 14400 frames, announced by a restart mark", 0), 0u) << titleOf (*kickGaps[0]);
        EXPECT_EQ (titleOf (*lost[0]).rfind ("lost 4800 frames", 0), 0u) << titleOf (*lost[0]);
        EXPECT_EQ (lost[0]->getStringAttribute ("fill"), "#d62728");
        EXPECT_NEAR (lost[0]->getDoubleAttribute ("x"), tickX (*svg, "2.5"), 1.5);
        EXPECT_LT (lost[0]->getDoubleAttribute ("x") + lost[0]->getDoubleAttribute ("width"), tickX (*svg, "3"));

        Marks expected = streamMarks;
        expected.insert (c.transport.begin(), c.transport.end());
        Marks drawn;
        bool renameReadsBack = false;
        for (const auto* mark : ofClass (*svg, "event"))
        {
            drawn.emplace (mark->getStringAttribute ("data-kind").toStdString(), mark->getStringAttribute ("data-lane").toStdString());
            renameReadsBack = renameReadsBack || titleOf (*mark).find ("rename: " + c.renameText) != std::string::npos;
        }
        EXPECT_EQ (drawn, expected);
        EXPECT_TRUE (renameReadsBack);
    }
}

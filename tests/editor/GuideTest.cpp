// The user's guide (docs/guide.md) shows the window in every state it can
// take. The pictures are drawn here, from the editor itself: into the build's
// folder on every run, and into docs/guide/ when BRIDGE_GUIDE_PICTURES names
// that folder (scripts/guide-pictures). The checks fail when the window can
// show a state that has no picture in the guide, or when the guide shows a
// picture of a state the window no longer has.
#include "EditorSupport.h"

#include "editor/CardText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace bridge;
using bridge::test::magnitudeFor;
using bridge::test::snapshotOf;
using bridge::test::viewOf;
using bridge::test::Window;

namespace
{
/** One picture of the guide: the file's name in docs/guide/ without ".png",
    and what the window is shown. */
struct Picture
{
    const char* file;
    Link::View view;
    const char* track = "Lead Vox";
    float level = 0.0f; ///< the meter's level (0..1), drawn while measuring
};

// One picture per state the window can show, in the guide's order.
const std::vector<Picture> pictures {
    { "starting", viewOf (Link::State::Starting), "" },
    { "not-open", viewOf (Link::State::Searching) },
    { "sandbox", viewOf (Link::State::Searching, sandboxReason) },
    { "connected", viewOf (Link::State::Connected, "", "2.1.0") },
    { "measuring", viewOf (Link::State::Measuring, "", "2.1.0"), "Lead Vox", 0.7f },
    { "app-out-of-date", viewOf (Link::State::AppOutdated, "", "1.4.2") },
    { "bridge-out-of-date", viewOf (Link::State::BridgeOutdated, "", "3.0.0") },
    { "could-not-connect", viewOf (Link::State::Failed, "proof", "2.1.0") },
    { "refused-format", viewOf (Link::State::Refused, "format", "2.1.0") },
    { "refused-limit", viewOf (Link::State::Refused, "limit", "2.1.0") },
    { "refused", viewOf (Link::State::Refused, "maintenance", "2.1.0") },
};

/** What tells one state from another: the card's title with no version in it. */
std::string stateTitle (Link::View view)
{
    view.appVersion.clear();
    return cardTextFor (view).title.toStdString();
}

std::string readText (const char* path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** Every reason the card's texts tell apart, as CardText.cpp compares them. */
std::set<std::string> reasonsTheCardKnows()
{
    const auto source = readText (BRIDGE_CARD_TEXT_SOURCE);
    std::set<std::string> reasons;
    const std::regex compared (R"re(reason\s*==\s*("([^"]*)"|\w+))re");
    for (std::sregex_iterator it (source.begin(), source.end(), compared), end; it != end; ++it)
    {
        if ((*it)[2].matched)
            reasons.insert ((*it)[2].str());
        else if ((*it)[1].str() == "sandboxReason")
            reasons.insert (sandboxReason);
        else
            ADD_FAILURE() << "CardText.cpp compares the reason with " << (*it)[1].str() << ", which this test cannot read";
    }
    EXPECT_FALSE (reasons.empty()) << "no reason compared in " << BRIDGE_CARD_TEXT_SOURCE;
    return reasons;
}

/** The pictures hold twice the window's pixels, for the Retina screens most
    users have; the guide shows them at the window's size in points. */
constexpr float pictureScale = 2.0f;

/** The folder the pictures are written to. */
juce::File pictureFolder()
{
    const auto* chosen = std::getenv ("BRIDGE_GUIDE_PICTURES");
    return juce::File (chosen != nullptr && *chosen != '\0' ? juce::String::fromUTF8 (chosen)
                                                             : juce::String (BRIDGE_GUIDE_BUILD_PICTURES));
}

juce::Image draw (const Picture& picture)
{
    Window window (picture.view);
    window.feed.track = picture.track;
    if (picture.level > 0.0f)
    {
        // A louder moment a few ticks ago: the peak hold stands above the level.
        window.feed.peak = magnitudeFor (picture.level + 0.1f);
        window.tick();
        for (int i = 0; i < 8; ++i)
        {
            window.feed.peak = magnitudeFor (picture.level);
            window.tick();
        }
    }
    else
    {
        window.tick();
    }
    return snapshotOf (*window.editor, pictureScale);
}

/** The pictures' size in pixels: the window's, times the scale. */
juce::Rectangle<int> pictureBounds()
{
    Window window;
    return (window.editor->getLocalBounds().toFloat() * pictureScale).toNearestInt();
}

TEST (GuidePictures, AreDrawnFromTheWindowAtTwiceItsSize)
{
    const auto folder = pictureFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();

    // Pictures of states that are gone go with them.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
        old.deleteFile();

    for (const auto& picture : pictures)
    {
        const auto image = draw (picture);
        EXPECT_EQ (image.getBounds(), pictureBounds()) << picture.file;

        const auto file = folder.getChildFile (juce::String (picture.file) + ".png");
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
    }
}

TEST (GuidePictures, OneForEveryStateTheWindowCanShow)
{
    std::map<std::string, std::string> pictured; // state title -> picture
    for (const auto& picture : pictures)
    {
        const auto title = stateTitle (picture.view);
        EXPECT_FALSE (title.empty()) << picture.file << " shows a state the window no longer has";
        const auto [where, added] = pictured.emplace (title, picture.file);
        EXPECT_TRUE (added) << picture.file << " and " << where->second << " show the same state, \"" << title << "\"";
    }

    auto reasons = reasonsTheCardKnows();
    reasons.insert ("");
    reasons.insert ("a reason no card names");

    std::set<std::string> shown;
    for (int value = -8; value < 256; ++value)
    {
        for (const auto& reason : reasons)
        {
            const auto title = stateTitle (viewOf (static_cast<Link::State> (value), reason));
            if (title.empty())
                continue;
            shown.insert (title);
            EXPECT_TRUE (pictured.count (title) == 1)
                << "the window shows \"" << title << "\" (state " << value << ", reason \"" << reason
                << "\"), which has no picture";
        }
    }

    for (const auto& [title, file] : pictured)
        EXPECT_TRUE (title.empty() || shown.count (title) == 1)
            << file << " shows \"" << title << "\", which the window no longer shows";
}

TEST (Guide, ShowsEachPictureUnderItsStatesTitle)
{
    const auto guide = readText (BRIDGE_GUIDE_TEXT);
    ASSERT_FALSE (guide.empty()) << BRIDGE_GUIDE_TEXT;

    std::map<std::string, std::string> titles; // picture -> state title
    for (const auto& picture : pictures)
        titles[picture.file] = stateTitle (picture.view);

    std::set<std::string> referenced;
    const std::regex reference (R"(guide/([A-Za-z0-9_.-]+)\.png)");
    for (std::sregex_iterator it (guide.begin(), guide.end(), reference), end; it != end; ++it)
    {
        const auto file = (*it)[1].str();
        referenced.insert (file);
        const auto known = titles.find (file);
        if (known == titles.end())
        {
            ADD_FAILURE() << "the guide shows guide/" << file << ".png, which is no state's picture";
            continue;
        }

        // The heading above the picture names the state as the window does.
        const auto at = static_cast<std::size_t> (it->position());
        const auto heading = guide.rfind ("\n#", at);
        const auto headingLine = heading == std::string::npos ? std::string() : guide.substr (heading + 1, guide.find ('\n', heading + 1) - heading - 1);
        EXPECT_NE (headingLine.find (known->second), std::string::npos)
            << "guide/" << file << ".png is under \"" << headingLine << "\", not under \"" << known->second << "\"";
    }

    for (const auto& [file, title] : titles)
        EXPECT_EQ (referenced.count (file), 1u) << "the guide does not show " << file << ".png (\"" << title << "\")";
}

TEST (Guide, KeepsExactlyThePicturesOfTheStates)
{
    std::set<std::string> expected;
    for (const auto& picture : pictures)
        expected.insert (std::string (picture.file) + ".png");

    const juce::File folder (BRIDGE_GUIDE_PICTURES_DIR);
    std::set<std::string> committed;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        committed.insert (file.getFileName().toStdString());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getBounds(), pictureBounds()) << file.getFullPathName() << " is not the window at twice its size";
    }

    EXPECT_EQ (committed, expected) << "redraw them with scripts/guide-pictures";
}
} // namespace

/*
 * Checks what a Link does without an application: which id wins, when a reconnection is asked for
 * and which status is left to send. Texts and ids set on the Link can be read back at once, while
 * a changed name also waits as a patch until it is taken. The last test covers the callback type
 * by itself, with one thread calling it while another empties it.
 */
#include "link/Link.h"
#include "capture/Capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace bridge;

namespace
{
class LinkTest : public testing::Test
{
protected:
    // Declared before the Link that is built on it, so it is constructed first and destroyed last.
    Capture capture;
    Link link { capture };
};

// Fields not set here keep their defaults. Without a second argument the id is empty, which counts
// as having none.
Link::Identity identityNamed (std::string name, std::string id = {})
{
    Link::Identity identity;
    identity.hostName = "Host";
    identity.name = std::move (name);
    identity.id = std::move (id);
    return identity;
}
} // namespace

TEST_F (LinkTest, StartsWithTheDefaultIdentityAndTheStartingView)
{
    EXPECT_EQ (link.currentIdentity(), Link::Identity {});
    EXPECT_EQ (link.currentIdentity().plugin, proto::bridgeVersion);
    EXPECT_EQ (link.currentIdentity().build, "release");
    EXPECT_EQ (link.currentIdentity().format, "vst3");
    EXPECT_EQ (link.currentIdentity().role, "live");
    EXPECT_EQ (link.currentView(), Link::View {});
    EXPECT_EQ (link.currentView().state, Link::State::Starting);
    EXPECT_FALSE (link.isStarted());
}

TEST_F (LinkTest, StartKeepsAnIdTheLinkHolds)
{
    link.setId ("0123456789abcdef0123456789abcdef");
    // The id given here loses to the one set before, while the name and the host name are taken.
    link.start (identityNamed ("Drums", "ffffffffffffffffffffffffffffffff"));

    EXPECT_TRUE (link.isStarted());
    EXPECT_EQ (link.currentId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (link.currentIdentity().name, "Drums");
    EXPECT_EQ (link.currentIdentity().hostName, "Host");

    // A second start only refreshes the texts.
    link.start (identityNamed ("Bass"));
    EXPECT_EQ (link.currentId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (link.currentIdentity().name, "Bass");
}

TEST_F (LinkTest, StartGivesAnIdOnlyWhenTheLinkHasNone)
{
    link.setId ("");
    link.start (identityNamed ("Drums", "ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ (link.currentId(), "ffffffffffffffffffffffffffffffff");
}

TEST_F (LinkTest, OnlyADifferentIdAsksForAReconnection)
{
    link.setId ("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (link.reconnectRequested());

    // The first Link's request is already raised, so a new one is needed to see that an empty id
    // raises none.
    Link again { capture };
    again.setId ("");
    EXPECT_FALSE (again.reconnectRequested()) << "the empty id is what a new Link holds";
    again.setId ("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (again.reconnectRequested());
    EXPECT_EQ (again.currentId(), "0123456789abcdef0123456789abcdef");
}

TEST_F (LinkTest, AnAssignedIdIsTakenOnlyWhileTheIdItAnswersIsCurrent)
{
    // The application answers the Hello's id with an id of its own; a
    // project the host restored in between keeps its id.
    link.setId ("0123456789abcdef0123456789abcdef");
    // The first argument is the id the Hello carried, the second the one assigned in answer to it.
    EXPECT_TRUE (link.adoptAssignedId ("0123456789abcdef0123456789abcdef", "ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ (link.currentId(), "ffffffffffffffffffffffffffffffff");

    link.setId ("abcdefabcdefabcdefabcdefabcdefab"); // restored by the host
    // The answer is to the id ending in f, but the Link now holds the restored one, so the
    // assignment is dropped.
    EXPECT_FALSE (link.adoptAssignedId ("ffffffffffffffffffffffffffffffff", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"));
    EXPECT_EQ (link.currentId(), "abcdefabcdefabcdefabcdefabcdefab");
}

TEST_F (LinkTest, SetNamePostsOnlyChangedNames)
{
    link.setName ("Vocals");
    // Taking the patch also clears it, so each check below sees only what was posted since the
    // last take.
    auto patch = link.takePendingStatus();
    ASSERT_TRUE (patch.name.has_value());
    EXPECT_EQ (*patch.name, "Vocals");
    EXPECT_EQ (link.currentIdentity().name, "Vocals");

    link.setName ("Vocals");
    EXPECT_TRUE (link.takePendingStatus().empty()) << "the same name twice changes nothing";

    // Names are compared byte for byte.
    link.setName ("vocals");
    patch = link.takePendingStatus();
    ASSERT_TRUE (patch.name.has_value());
    EXPECT_EQ (*patch.name, "vocals");

    // An empty name is a change like any other: the patch holds an empty string, which differs
    // from holding no name.
    link.setName ("");
    patch = link.takePendingStatus();
    ASSERT_TRUE (patch.name.has_value());
    EXPECT_EQ (*patch.name, "");
    EXPECT_TRUE (link.takePendingStatus().empty());
}

// The callable captures a local by reference, as an owner's callback might capture its owner. That
// is sound only if set waits for a call in progress and lets none start afterwards.
TEST (LinkCallback, AfterSetReturnsTheOldCallableIsNeverCalled)
{
    Link::Callback callback;
    callback.call(); // empty: nothing happens

    std::atomic<int> calls { 0 };
    std::atomic<bool> stop { false };
    callback.set ([&calls] { ++calls; });

    // Another thread calls it continuously while this one empties it.
    std::thread caller ([&] {
        while (! stop.load())
            callback.call();
    });

    // A hundred calls prove that the other thread is in its loop, so set meets a callback in
    // active use.
    while (calls.load() < 100)
        std::this_thread::yield();

    callback.set (nullptr);
    // Read after set has returned: from here on, any further increment is a call that came too
    // late.
    const auto afterEmptying = calls.load();
    // Gives the other thread many chances to make such a late call while it still loops.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();

    // The thread is joined before the final check, so the count can no longer move while it is
    // compared.
    stop.store (true);
    caller.join();
    EXPECT_EQ (calls.load(), afterEmptying);
}

// The peer's kept wait, both ways it can be made: epoll here, and the kept
// poll list that systems without it use. Real sockets (socket pairs).
#include "ReadySet.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

using peer::ReadySet;

namespace
{
/** Two connected sockets: `near` is watched, `far` plays the other side. */
struct Pair
{
    Pair() { ::socketpair (AF_UNIX, SOCK_STREAM, 0, fds); }
    ~Pair()
    {
        // Skips an end that hangUp has already closed and set to -1; closing its number again
        // could hit a descriptor opened since.
        for (const int fd : fds)
            if (fd >= 0)
                ::close (fd);
    }
    int near() const { return fds[0]; }
    // The tests never read this byte, so the near side stays readable from here on.
    void say() const { ASSERT_EQ (::write (fds[1], "x", 1), 1); }
    void hangUp()
    {
        ::close (fds[1]);
        fds[1] = -1;
    }
    int fds[2] { -1, -1 };
};

/** Token to readiness, from one wait that does not block. */
std::map<std::uint64_t, int> readyNow (ReadySet& set)
{
    // Keyed by token, so the order in which a wait reports its descriptors does not matter. In the
    // expected values 1 stands for readable and 2 for writable.
    std::map<std::uint64_t, int> found;
    const int count = set.wait (0);
    EXPECT_GE (count, 0);
    for (int i = 0; i < count; ++i)
        found[set.ready (i).token] = set.ready (i).readiness;
    return found;
}
} // namespace

class ReadySetKinds : public testing::TestWithParam<ReadySet::Kind>
{
};

// One set is taken through add, change and remove, each step building on the state the last one
// left. The two flags after the token ask for reading and for writing.
TEST_P (ReadySetKinds, ReportsWhatEachDescriptorWaitsForUnderItsToken)
{
    ReadySet set (GetParam());
    ASSERT_TRUE (set.isValid());
    Pair quiet, talker, writer;
    ASSERT_TRUE (set.add (quiet.near(), 11, true, false));
    ASSERT_TRUE (set.add (talker.near(), 22, true, false));
    ASSERT_TRUE (set.add (writer.near(), 33, true, true));

    // A fresh socket has room in its send buffer, so the writer is ready at once, while the other
    // two wait for data.
    EXPECT_EQ (readyNow (set), (std::map<std::uint64_t, int> { { 33, 2 } })) << "only the one that may write";

    talker.say();
    EXPECT_EQ (readyNow (set), (std::map<std::uint64_t, int> { { 22, 1 }, { 33, 2 } }));

    // Changes the token along with the flags. Token 44 must not show up, because nothing has
    // arrived for this socket to read.
    ASSERT_TRUE (set.change (writer.near(), 44, true, false));
    EXPECT_EQ (readyNow (set), (std::map<std::uint64_t, int> { { 22, 1 } })) << "no longer waiting to write";

    set.remove (talker.near());
    EXPECT_TRUE (readyNow (set).empty()) << "removed, though still readable";

    quiet.hangUp();
    EXPECT_EQ (readyNow (set), (std::map<std::uint64_t, int> { { 11, 1 } })) << "a hang-up reads as readable";

    ASSERT_TRUE (set.change (quiet.near(), 11, false, false));
    // poll and epoll can report a hang-up even when no event was asked for, so silence and token
    // 11 are both accepted.
    const auto resting = readyNow (set);
    EXPECT_TRUE (resting.empty() || resting == (std::map<std::uint64_t, int> { { 11, 1 } })) << "watched for nothing, only the hang-up shows";
}

TEST_P (ReadySetKinds, AWaitEndsWithItsTimeOrTheFirstReadyDescriptor)
{
    ReadySet set (GetParam());
    Pair pair;
    ASSERT_TRUE (set.add (pair.near(), 7, true, false));
    EXPECT_EQ (set.wait (20), 0) << "nothing ready: the time runs out";
    pair.say();
    // The byte has to be sent before this wait, which has no time limit and would otherwise block
    // the test.
    ASSERT_EQ (set.wait (-1), 1) << "no end of time, but something is ready";
    EXPECT_EQ (set.ready (0).token, 7u);
    // poll itself skips negative descriptors without an error, so the kept list has to refuse this
    // one on its own.
    EXPECT_FALSE (set.add (-1, 8, true, false)) << "no descriptor";
}

namespace
{
// gtest appends this to the test's name, so it must be unique for each kind and made of characters
// that gtest allows in names.
std::string kindName (const testing::TestParamInfo<ReadySet::Kind>& kind)
{
    return kind.param == ReadySet::Kind::System ? "System" : "KeptPoll";
}
} // namespace

// Runs every TEST_P above once for each kind, for example under a name ending in /KeptPoll.
INSTANTIATE_TEST_SUITE_P (BothWays, ReadySetKinds, testing::Values (ReadySet::Kind::System, ReadySet::Kind::KeptPoll), kindName);

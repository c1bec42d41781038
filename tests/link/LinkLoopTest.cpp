#include "LinkFixture.h"

#include "LoopbackSocket.h"
#include "ProcessStats.h"
#include "WithoutPrivileges.h"
#include "capture/Record.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bridge;

namespace
{
/** Writes large audio records into the capture's ring as fast as it takes them. */
class Feeder
{
public:
    explicit Feeder (Capture& c) : capture (c), thread ([this] { run(); }) {}
    ~Feeder()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        std::uint64_t frame = 0;
        std::vector<float> samples (8192 * 2, 0.5f);
        while (! stop)
        {
            auto* header = capture.currentRing()->reserve (RecordType::Audio, audioRecordSize (8192, 2));
            if (header == nullptr)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            RecordHeader fields;
            fields.frame = frame;
            fields.frames = 8192;
            fields.channels = 2;
            fields.host.flags = proto::Host::known | proto::Host::playing;
            storeRecordHeader (header, fields);
            std::memcpy (header + samplesFromHeader, samples.data(), samples.size() * 4);
            capture.currentRing()->commit();
            frame += 8192;
        }
    }

    Capture& capture;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class LinkLoop : public LinkFixture
{
protected:
    LinkLoop() : LinkFixture (100.0) {}

    /** One refused attempt: handshake, then Bye "limit". Returns the clock time of the accept. */
    double refuseOnce()
    {
        EXPECT_TRUE (app.accept (20000));
        const auto acceptedAt = clock.milliseconds();
        EXPECT_FALSE (app.handshake().empty());
        app.sendFrame (7, R"({"reason":"limit"})");
        EXPECT_TRUE (app.closedWithin (5000));
        return acceptedAt;
    }
};

/** Real time: a flood keeps the machine busy, and a Link thread that waits
    for the processor a few tens of milliseconds must not look like an
    application that went silent for seconds, as it would on a fast clock. */
class LinkFlood : public LinkFixture
{
protected:
    LinkFlood() : LinkFixture (1.0) {}
};

/** Real time: after a stall the Link connects again at once, and the view is
    read while that handshake waits for the test; on a fast clock its limit
    could pass first on a busy machine and leave the view at Searching. */
class LinkStall : public LinkFixture
{
protected:
    LinkStall() : LinkFixture (1.0) {}
};

/** Real time, so that a wait that is not cut short would show. */
class LinkShutdown : public LinkFixture
{
protected:
    LinkShutdown() : LinkFixture (1.0) {}

    /** How long destroying the Link takes, in real milliseconds. */
    double destroyLink()
    {
        const auto start = std::chrono::steady_clock::now();
        link.reset();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
};
} // namespace

TEST (RefusalBackoff, DoublesFrom10sUpTo60s)
{
    const std::pair<double, double> table[] = { { 0, 10000 }, { 10000, 20000 }, { 20000, 40000 }, { 40000, 60000 }, { 60000, 60000 } };
    for (const auto& [previous, next] : table)
        EXPECT_EQ (refusalBackoff (previous), next) << previous;
}

TEST_F (LinkLoop, SuccessiveRefusalsBackOffAndARestartSkipsTheWait)
{
    startLink();
    auto last = refuseOnce();
    viewIs (Link::State::Refused, "limit");

    for (const double expected : { 10000.0, 20000.0, 40000.0, 60000.0, 60000.0 })
    {
        const auto at = refuseOnce();
        EXPECT_GE (at - last, expected);
        EXPECT_LT (at - last, expected + 3000.0); // the file is re-read at least every 2 s
        last = at;
    }

    // A new application instance (new port and secret) is tried at once.
    app.restart();
    ASSERT_TRUE (app.accept (20000));
    EXPECT_LT (clock.milliseconds() - last, 8000.0);
    EXPECT_FALSE (app.handshake().empty());
    app.sendWelcome (true);
    viewIs (Link::State::Connected);

    // After a session that ended normally, the next refusal waits 10 s again.
    app.sendFrame (7, R"({"reason":"quit"})");
    last = refuseOnce();
    const auto next = refuseOnce();
    EXPECT_GE (next - last, 10000.0);
    EXPECT_LT (next - last, 13000.0);
}

TEST_F (LinkLoop, NothingListeningIsSearchingAndRetriedEvery2s)
{
    const auto port = app.port;
    app.restart(); // listening elsewhere now; the file still names a port nobody listens on
    std::ofstream (app.discoveryFile()) << "{\"protocol\":[1,1],\"port\":" << port << ",\"secret\":\"" << std::string (64, 'a')
                                        << "\",\"pid\":" << getpid() << ",\"version\":\"9\"}";
    startLink();
    viewIs (Link::State::Searching, "", "");

    std::filesystem::remove (app.discoveryFile());
    app.announce ("3.0");
    ASSERT_TRUE (app.accept (20000));
    EXPECT_FALSE (app.handshake().empty());
    viewIs (Link::State::Connected, "", "3.0");
}

TEST_F (LinkLoop, ADiscoveryFileItMayNotOpenIsShownAsTheHostsSandbox)
{
    // What a sandboxed host does to the plug-in: the file is there, the open is refused.
    ::chmod (app.discoveryFile().c_str(), 0);
    EXPECT_TRUE (testing_support::runsWithoutPrivileges ([this] {
        startLink();
        return viewIs (Link::State::Searching, bridge::sandboxReason, "");
    }));
}

TEST_F (LinkStall, AnApplicationThatStopsReadingEndsTheSessionAfterTheStall)
{
    startLink();
    connectAndWelcome (true);
    viewIs (Link::State::Measuring);
    app.shrinkReceiveBuffer();

    // The application keeps talking but stops reading. The socket soon takes
    // nothing; 5 s later (Link time) the session ends without a Bye and the
    // Link connects again.
    std::atomic<bool> talking { true };
    std::thread keepAlive ([&talking, fd = dup (app.descriptor())] {
        const std::uint8_t frame[8] = { 0, 0, 0, 0, 6, 0, 0, 0 };
        while (talking)
        {
            ::send (fd, frame, sizeof frame, MSG_NOSIGNAL);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        ::close (fd);
    });
    Feeder feeder (capture);
    const bool reconnected = app.accept (20000);
    talking = false;
    keepAlive.join();
    ASSERT_TRUE (reconnected);
    EXPECT_EQ (link->currentView().state, Link::State::Measuring) << "a stall leaves the view as it was";
}

TEST_F (LinkFlood, AFloodingApplicationDoesNotGrowMemoryWithoutBound)
{
    startLink();
    connectAndWelcome();
    viewIs (Link::State::Connected);

    const auto before = testing_support::residentBytes();
    std::atomic<bool> flooding { true };
    std::thread flood ([&] {
        proto::Bytes frames;
        const std::string big (262232, 'x');
        for (int i = 0; i < 16; ++i)
            proto::appendFrame (frames, 9, big.data(), big.size());
        const auto start = std::chrono::steady_clock::now();
        while (flooding && std::chrono::steady_clock::now() - start < std::chrono::seconds (2))
            app.send (frames.data(), frames.size());
    });
    flood.join();
    flooding = false;

    EXPECT_LT (testing_support::residentBytes(), before + (64u << 20));
    link->setName ("still here");
    const auto status = app.waitFor (3, 10000);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (*status, R"({"name":"still here"})");
}

TEST_F (LinkShutdown, DestroyingTheLinkReturnsPromptlyFromEveryWait)
{
    struct Case
    {
        const char* what;
        std::function<void()> reach;
    };

    // Keeps connections pending without accepting them: a connect to it hangs.
    const testing_support::LoopbackListener full (0);
    const auto fillers = testing_support::fillAcceptQueue (full.port);

    const Case cases[] = {
        { "never prepared", [&] {
             Capture unprepared;
             auto unpreparedLink = std::make_unique<Link> (unprepared, clock, app.discoveryFolder);
             unpreparedLink->start ({});
             std::this_thread::sleep_for (std::chrono::milliseconds (100));
             const auto start = std::chrono::steady_clock::now();
             unpreparedLink.reset();
             EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
         } },
        { "waiting 2 s after no discovery file", [&] {
             std::filesystem::remove (app.discoveryFile());
             startLink();
             viewIs (Link::State::Searching, "", "");
         } },
        { "in the refusal back-off", [&] {
             app.announce();
             startLink();
             ASSERT_TRUE (app.accept());
             ASSERT_FALSE (app.handshake().empty());
             app.sendFrame (7, R"({"reason":"limit"})");
             viewIs (Link::State::Refused, "limit");
         } },
        { "connecting", [&] {
             std::ofstream (app.discoveryFile()) << "{\"protocol\":[1,1],\"port\":" << full.port << ",\"secret\":\""
                                                 << std::string (64, 'a') << "\",\"pid\":" << getpid() << ",\"version\":\"9\"}";
             startLink();
             std::this_thread::sleep_for (std::chrono::milliseconds (300));
         } },
        { "in the handshake", [&] {
             app.announce();
             startLink();
             ASSERT_TRUE (app.accept());
             ASSERT_TRUE (app.readGreeting()); // and never answer
         } },
        { "in a session", [&] {
             app.announce();
             startLink();
             connectAndWelcome (true);
             viewIs (Link::State::Measuring);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.reach();
        if (link == nullptr)
            continue;
        const auto ms = destroyLink();
        std::printf ("  destroyed while %s in %.1f ms\n", c.what, ms);
        EXPECT_LT (ms, 1000.0);
    }

    for (const int fd : fillers)
        ::close (fd);
}

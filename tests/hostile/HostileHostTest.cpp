// Whatever lies at the discovery path, answers on the port or the host does
// with its instances, the host must end on time, its audio must come back
// bit-identical, and removing an instance must take less than 200 ms. Each
// case runs the real headless host with the built plug-in.

#include "HostRun.h"
#include "LoopbackSocket.h"
#include "ScriptedApp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
/** Two tracks for `seconds`, playing from the start; the second is removed
    after one second, whatever the Link is doing then. */
std::vector<std::string> twoTracks (double seconds, const std::string& more = {})
{
    // `more` is joined to the script as it stands, so it must be empty or begin with a semicolon.
    // Tracks count from 0: remove=1 takes out the one named Removed.
    return { "--tracks", "Kept,Removed", "--block", "256", "--lead-in", "0.25", "--signal", "music",
             "--seconds", std::to_string (seconds), "--script", "0:play;1:remove=1" + more };
}

// A failed ASSERT leaves only this function, so the caller still stops its threads and goes on to
// its next case. The end of the process is checked first because a killed host may have left no
// host.json to read.
void expectUnharmed (const HostRun& run, const std::string& what)
{
    ASSERT_TRUE (run.endedInTime) << what << ": the host did not end";
    EXPECT_EQ (run.exitStatus, 0) << what;
    ASSERT_TRUE (run.tracks.isArray()) << what << ": no host.json";
    ASSERT_EQ (run.tracks.size(), 2) << what;
    for (const auto& track : *run.tracks.getArray())
    {
        EXPECT_TRUE (static_cast<bool> (track["passThroughExact"])) << what << ": " << track["name"].toString();
        if (static_cast<bool> (track["removed"]))
        {
            EXPECT_LT (static_cast<double> (track["removeMs"]), 200.0) << what << ": removal";
        }
    }
}

using Listener = testing_support::LoopbackListener;

/** Serves every connection with `serve` on a thread until destroyed. */
struct Server
{
    Server (Listener& l, std::function<void (int fd, const std::atomic<bool>& stop)> serveOne)
        : listener (l), serve (std::move (serveOne)), thread ([this] { run(); }) {}
    // Sets stop before joining: run sees it once accept gives up or serve returns. A serve
    // function must therefore watch stop or end by itself, or the join would not return.
    ~Server()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        while (! stop)
            if (const int fd = listener.accept (50); fd >= 0)
            {
                // Connections are served one after another, and the descriptor is closed here, so
                // serve must leave it open.
                serve (fd, stop);
                ::close (fd);
            }
    }

    Listener& listener;
    std::function<void (int, const std::atomic<bool>&)> serve;
    std::atomic<bool> stop { false };
    // Declared last: members are built in this order, so listener, serve and stop exist before the
    // thread begins to use them.
    std::thread thread;
};

/** A scripted application in a temporary home the host inherits. */
class HostileHost : public ::testing::Test
{
protected:
    std::string discoveryPath() const { return bridge::discoveryFilePath(); }

    /** A valid discovery file for `port`, with the scripted app's secret and
        this (living) process's pid. */
    void announcePort (std::uint16_t port)
    {
        fs::create_directories (bridge::discoveryFolder());
        std::string hex;
        for (auto b : app.secret)
        {
            const char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        // Written in place: the old file is emptied and then filled, and the temporary stream
        // closes it at the end of this statement.
        std::ofstream (discoveryPath()) << R"({"protocol":[1,1],"port":)" << port << R"(,"secret":")" << hex
                                        << R"(","pid":)" << getpid() << R"(,"version":"2.1"})";
    }

    ScriptedApp app;
};
} // namespace

TEST_F (HostileHost, WhateverLiesAtTheDiscoveryPathIsNoApplication)
{
    const auto path = discoveryPath();
    fs::create_directories (bridge::discoveryFolder());
    const bool root = geteuid() == 0;

    const struct
    {
        const char* what;
        // Returns false where the object cannot be made, as the device without root, and the case
        // is then skipped. Opening a FIFO to read normally waits for a writer, and /dev/zero has
        // no end, so a plain open and read could hang the host.
        std::function<bool()> plant;
    } cases[] = {
        { "a FIFO", [&] { return ::mkfifo (path.c_str(), 0600) == 0; } },
        { "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", path.c_str()) == 0; } },
        { "a device", [&] { return root && ::mknod (path.c_str(), S_IFCHR | 0600, makedev (1, 5)) == 0; } },
        { "a folder", [&] { return fs::create_directory (path); } },
        { "a 50 MB file", [&] {
             // Seeking past the end and writing one byte gives the full length, 52,428,801 bytes,
             // without writing the rest.
             std::ofstream out (path, std::ios::binary);
             out.seekp (50 << 20);
             out.put ('}');
             return true; } },
    };

    for (const auto& c : cases)
    {
        fs::remove_all (path);
        if (! c.plant())
            continue;
        expectUnharmed (HostRun (twoTracks (2.0)), c.what);
    }
}

TEST_F (HostileHost, AFileRewrittenWhileTheHostReadsItIsReadWholeOrNotAtAll)
{
    // Valid text and a megabyte of it, swapped in as fast as possible.
    Listener nobodyAnswers;
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        fs::create_directories (bridge::discoveryFolder());
        const auto temporary = discoveryPath() + ".new";
        for (int i = 0; ! stop; ++i)
        {
            // Even rounds rewrite the file in place, so a reader may catch it empty or half
            // written. Odd rounds fill a second file and rename it over the path, which swaps the
            // whole file at once while a reader that has the old one open keeps it.
            if (i % 2 == 0)
                announcePort (nobodyAnswers.port);
            else
                std::ofstream (temporary) << std::string (1 << 20, ' ');
            if (i % 2 == 1)
                fs::rename (temporary, discoveryPath());
        }
    });

    expectUnharmed (HostRun (twoTracks (2.0)), "a file being rewritten");
    // The thread holds stop and the listener by reference, so it must be joined before they go out
    // of scope.
    stop = true;
    writer.join();
}

TEST_F (HostileHost, APortThatNeverAnswersRightIsGivenUp)
{
    const struct
    {
        const char* what;
        std::function<void (int, const std::atomic<bool>&)> serve;
    } cases[] = {
        { "accepts and never answers", [] (int, const std::atomic<bool>& stop) {
             while (! stop)
                 std::this_thread::sleep_for (std::chrono::milliseconds (10));
         } },
        { "answers with random bytes", [] (int fd, const std::atomic<bool>& stop) {
             std::mt19937 random (7);
             std::uint8_t bytes[4096];
             while (! stop)
             {
                 for (auto& b : bytes)
                     b = static_cast<std::uint8_t> (random());
                 // MSG_NOSIGNAL turns a connection closed by the host into an error return;
                 // SIGPIPE would end the test process.
                 if (::send (fd, bytes, sizeof bytes, MSG_NOSIGNAL) < 0)
                     return;
                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
             }
         } },
    };

    for (const auto& c : cases)
    {
        Listener listener;
        Server server (listener, c.serve);
        announcePort (listener.port);
        expectUnharmed (HostRun (twoTracks (2.5)), c.what);
    }

    // Nothing listens: the port of a listener just closed.
    std::uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port;
    }
    announcePort (closedPort);
    expectUnharmed (HostRun (twoTracks (2.0)), "nothing listens");

    // A connect that never completes: a full queue that is never accepted.
    Listener full (0);
    // These take up the queue before the host starts, so its connect is left waiting instead of
    // being refused as in the case before.
    const auto fillers = testing_support::fillAcceptQueue (full.port);
    announcePort (full.port);
    expectUnharmed (HostRun (twoTracks (2.5)), "a connect that never completes");
    for (const int fd : fillers)
        ::close (fd);
}

TEST_F (HostileHost, AnApplicationThatMisbehavesMidStreamHarmsNothing)
{
    // Each behaviour starts once the session streams audio.
    const struct
    {
        const char* what;
        std::function<void (ScriptedApp&, const std::atomic<bool>&)> then;
    } cases[] = {
        { "stops reading", [] (ScriptedApp& a, const std::atomic<bool>& stop) {
             a.shrinkReceiveBuffer();
             while (! stop)
                 std::this_thread::sleep_for (std::chrono::milliseconds (10));
         } },
        { "goes silent", [] (ScriptedApp& a, const std::atomic<bool>& stop) {
             while (! stop && ! a.closedWithin (50)) {}
         } },
        { "floods", [] (ScriptedApp& a, const std::atomic<bool>& stop) {
             const std::uint8_t keepAlives[8 * 512] = {};
             std::vector<std::uint8_t> frames (sizeof keepAlives);
             // Puts a 6 at index 4 of every 8 bytes, so one send carries 512 frames; the array
             // above serves only for its size.
             for (std::size_t i = 0; i < frames.size(); i += 8)
                 frames[i + 4] = 6;
             while (! stop && a.descriptor() >= 0)
                 if (::send (a.descriptor(), frames.data(), frames.size(), MSG_NOSIGNAL) < 0)
                     return;
         } },
        { "dies mid-frame", [] (ScriptedApp& a, const std::atomic<bool>&) {
             // The connection closes after five bytes, so the host is left with a frame whose rest
             // does not come.
             const std::uint8_t half[5] = { 16, 0, 0, 0, 4 };
             a.send (half, sizeof half);
             a.closeConnection();
         } },
        { "restarts with a new secret", [] (ScriptedApp& a, const std::atomic<bool>& stop) {
             a.restart();
             a.announce();
             if (a.accept (5000) && ! a.handshake().empty())
                 a.sendWelcome (true);
             while (! stop && ! a.closedWithin (50)) {}
         } },
    };

    for (const auto& c : cases)
    {
        app.restart();
        app.announce();
        std::atomic<bool> stop { false };
        // Shows that the case got as far as its misbehaviour. A host that had never connected
        // could pass expectUnharmed as well.
        std::atomic<bool> streamed { false };
        std::thread application ([&] {
            if (! app.accept (10000) || app.handshake().empty())
                return;
            app.sendWelcome (true);
            app.sendFrame (4, R"({"audio":true})");
            streamed = app.waitFor (5, 5000).has_value();
            c.then (app, stop);
        });

        expectUnharmed (HostRun (twoTracks (3.0)), c.what);
        stop = true;
        application.join();
        EXPECT_TRUE (streamed.load()) << c.what << ": the session never streamed";
        app.closeConnection();
    }
}

TEST_F (HostileHost, ResetsAndNewFormatsMidStreamKeepTheAudioExact)
{
    app.announce();
    std::atomic<bool> stop { false };
    std::atomic<int> sessions { 0 };
    std::thread application ([&] {
        // Accepts again after a session closes, so the host can come back after a reset; the limit
        // on accept lets the loop see stop.
        while (! stop)
        {
            if (! app.accept (500) || app.handshake().empty())
                continue;
            ++sessions;
            app.sendWelcome (true);
            app.sendFrame (4, R"({"audio":true})");
            while (! stop && ! app.closedWithin (50)) {}
        }
    });

    std::string resets;
    std::mt19937 random (3);
    for (int i = 0; i < 20; ++i)
    {
        resets += ';';
        // The draw gives 0 to 999, so the times run from 0.1 to 2.5975 s, inside the 3 s run; a
        // draw of 400 gives 1.1. They need no sorting, because the script is put in time order
        // when it is read.
        resets += std::to_string (0.1 + 2.5 * static_cast<double> (random() % 1000) / 1000.0);
        resets += ":reset";
    }
    expectUnharmed (HostRun (twoTracks (3.0, ";0.5:prepare=96000;1.5:prepare=768000;2:prepare=44100" + resets)),
                    "resets and re-prepares");
    stop = true;
    application.join();
    // One session is enough to show that the host did reach the application.
    EXPECT_GE (sessions.load(), 1);
}

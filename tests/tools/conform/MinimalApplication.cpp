#include "MinimalApplication.h"

#include "proto/BridgeId.h"
#include "proto/SecureRandom.h"
#include "proto/Frame.h"
#include "proto/JsonIn.h"
#include "proto/LittleEndian.h"
#include "proto/SessionMessages.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bridge::proto;

namespace
{
constexpr int sliceMs = 50;
constexpr std::uint16_t speaksLowest = 1;
constexpr std::uint16_t speaksHighest = 1;
constexpr std::size_t maxConnections = 64;
constexpr std::size_t readPerSlice = 1 << 20; // so a slice ends even while a bridge streams

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool makeNonBlocking (int fd)
{
    const int flags = ::fcntl (fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string hex (const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

/** One bridge's connection, served on its own thread from the greeting to
    the close. */
class Conversation
{
public:
    Conversation (int socket, MinimalApplication& application) : fd (socket), app (application) {}
    ~Conversation() { ::close (fd); }

    void run()
    {
        Greeting greeting {};
        if (! awaitUnread (greetingSize))
            return;
        std::copy (reader.peek(), reader.peek() + greetingSize, greeting.begin());
        reader.consume (greetingSize);
        if (! wellFormed (greeting))
            return waitForTheBridgeToLeave(); // no answer is asked for; the bridge gives up on its own

        std::array<std::uint8_t, challengeSize> challenge {};
        const auto chosen = challengeFor (greeting, challenge);
        if (! sendNow (challenge.data(), challenge.size()))
            return;
        if (chosen == 0)
            return waitForTheBridgeToLeave(); // the challenge told it so; it ends the attempt

        if (! awaitUnread (proofSize))
            return;
        const auto expected = proof (Side::Client, app.secret(), greeting, challenge.data());
        if (! digestsEqual (expected.data(), reader.peek()))
            return; // closed at once: a bridge that cannot prove itself gets nothing
        reader.consume (proofSize);
        session();
    }

private:
    enum class Heard
    {
        Bytes,
        Nothing,
        Gone, ///< closed, failed, or the application stops
    };

    static bool wellFormed (const Greeting& greeting)
    {
        const auto lowest = le::load<std::uint16_t> (greeting.data() + 4);
        const auto highest = le::load<std::uint16_t> (greeting.data() + 6);
        return std::equal (handshakeMagic.begin(), handshakeMagic.end(), greeting.begin()) && lowest >= 1 && lowest <= highest;
    }

    /** Fills in the challenge and returns the version chosen: the highest both speak, or 0. */
    std::uint16_t challengeFor (const Greeting& greeting, std::array<std::uint8_t, challengeSize>& challenge) const
    {
        const auto theirLowest = le::load<std::uint16_t> (greeting.data() + 4);
        const auto theirHighest = le::load<std::uint16_t> (greeting.data() + 6);
        const auto top = std::min (theirHighest, speaksHighest);
        const std::uint16_t chosen = top >= std::max (theirLowest, speaksLowest) ? top : 0;

        std::copy (handshakeMagic.begin(), handshakeMagic.end(), challenge.begin());
        le::store (challenge.data() + 4, chosen);
        le::store (challenge.data() + 6, speaksLowest);
        le::store (challenge.data() + 8, speaksHighest);
        bridge::secureRandomBytes (challenge.data() + 12, nonceSize);
        const auto serverProof = proof (Side::Server, app.secret(), greeting, challenge.data());
        std::copy (serverProof.begin(), serverProof.end(), challenge.begin() + provenChallengeSize);
        return chosen;
    }

    /** One slice of waiting: what arrived goes into the reader. */
    Heard listen (bool reading)
    {
        pollfd entry { fd, static_cast<short> ((reading ? POLLIN : 0) | (pending() ? POLLOUT : 0)), 0 };
        if (app.stopping().load() || ::poll (&entry, 1, sliceMs) < 0)
            return app.stopping().load() ? Heard::Gone : Heard::Nothing;
        if ((entry.revents & POLLOUT) != 0 && ! flush())
            return Heard::Gone;
        if (! reading)
            return (entry.revents & (POLLERR | POLLHUP)) != 0 ? Heard::Gone : Heard::Nothing;

        std::uint8_t buffer[65536];
        std::size_t total = 0;
        while (total < readPerSlice)
        {
            const auto n = ::recv (fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return Heard::Gone;
            if (n < 0)
                break;
            reader.push (buffer, static_cast<std::size_t> (n));
            total += static_cast<std::size_t> (n);
        }
        return total > 0 ? Heard::Bytes : Heard::Nothing;
    }

    bool awaitUnread (std::size_t count)
    {
        while (reader.unread() < count)
            if (listen (true) == Heard::Gone)
                return false;
        return true;
    }

    void waitForTheBridgeToLeave()
    {
        while (listen (true) != Heard::Gone)
            reader.consume (reader.unread());
    }

    bool pending() const { return sent < out.size(); }

    bool flush()
    {
        while (pending())
        {
            const auto n = ::send (fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            if (n < 0)
                return false;
            sent += static_cast<std::size_t> (n);
            lastSendMs = nowMs();
        }
        out.clear();
        sent = 0;
        return true;
    }

    bool sendNow (const void* bytes, std::size_t count)
    {
        const auto* first = static_cast<const std::uint8_t*> (bytes);
        out.insert (out.end(), first, first + count);
        return flush();
    }

    void sendJson (FrameType type, const std::string& json)
    {
        appendJson (out, type, json);
        flush();
    }

    /** Ends the session with a Bye and closes: the one way it ever closes first. */
    void sayBye (const std::string& reason, const std::string& detail)
    {
        sendJson (FrameType::Bye, byeJson (reason, detail));
        for (int slice = 0; pending() && slice < 40; ++slice) // the Bye gets 2 s to leave
            if (listen (false) == Heard::Gone)
                return;
    }

    void session()
    {
        std::uint16_t type = 0;
        for (;;)
        {
            const auto result = reader.next (type, payload);
            if (result == FrameReader::Result::TooLong)
                return sayBye ("protocol", "frame too long");
            if (result == FrameReader::Result::Frame)
                break;
            if (listen (true) == Heard::Gone)
                return;
        }
        if (type != static_cast<std::uint16_t> (FrameType::Hello))
            return sayBye ("protocol", "expected a hello");

        JsonIn hello (payload.data(), payload.size());
        std::string id;
        if (! hello.error().empty() || ! hello.text ("id", limits::id, id))
            return sayBye ("protocol", "hello " + hello.error());
        if (! app.admit())
            return sayBye ("limit", "");

        sendJson (FrameType::Welcome, "{\"accept\":true,\"app\":\"minimal application\",\"version\":\"1\",\"id\":\""
                                          + (isBridgeId (id) ? id : bridge::makeBridgeId()) + "\"}");
        sendJson (FrameType::Control, "{\"audio\":true}");
        streaming();
    }

    /** The session proper: keep-alives out, everything read, until the bridge goes. */
    void streaming()
    {
        bool counted = true;
        std::optional<double> firstAudioMs;
        const auto stopReading = app.settings().stopReadingAfterMs;

        for (;;)
        {
            const bool reading = ! (stopReading && firstAudioMs && nowMs() - *firstAudioMs >= *stopReading);
            if (listen (reading) == Heard::Gone)
                break;

            if (const auto error = readFrames (counted, firstAudioMs); ! error.empty())
            {
                release (counted);
                return sayBye ("protocol", error);
            }

            // Keep-alives only while the session lasts: after the bridge's Bye it is over.
            if (counted && ! pending() && nowMs() - lastSendMs >= 1000.0)
                sendJson (FrameType::KeepAlive, "");
        }
        release (counted);
    }

    /** Takes every complete frame: a protocol error's text, or empty. */
    std::string readFrames (bool& counted, std::optional<double>& firstAudioMs)
    {
        std::uint16_t type = 0;
        for (;;)
        {
            const auto result = reader.next (type, payload);
            if (result == FrameReader::Result::NeedMore)
                return {};
            if (result == FrameReader::Result::TooLong)
                return "frame too long";
            switch (static_cast<FrameType> (type))
            {
                case FrameType::Audio:
                    firstAudioMs = firstAudioMs.value_or (nowMs());
                    break;
                case FrameType::Bye:
                    release (counted);
                    break;
                case FrameType::Hello:
                case FrameType::Welcome:
                case FrameType::Control:
                    return "a message a bridge does not send here";
                default:
                    break;
            }
        }
    }

    void release (bool& counted)
    {
        if (counted && ! app.settings().countsBridgesThatLeft)
            app.release();
        counted = false;
    }

    int fd;
    MinimalApplication& app;
    FrameReader reader;
    Bytes out;
    std::size_t sent = 0;
    Bytes payload; ///< reused from frame to frame
    double lastSendMs = nowMs();
};
} // namespace

MinimalApplication::MinimalApplication (Settings settings) : chosen (settings)
{
    if (! bridge::secureRandomBytes (key.data(), key.size()) || ! listen() || ! announce())
        return;
    acceptor = std::thread ([this] { acceptLoop(); });
}

MinimalApplication::~MinimalApplication()
{
    stop.store (true);
    if (acceptor.joinable())
        acceptor.join();
    for (auto& s : served)
        s.thread.join();
    if (listener >= 0)
        ::close (listener);
    if (! folder.empty())
        std::filesystem::remove_all (folder);
}

bool MinimalApplication::admit()
{
    const std::lock_guard guard (countMutex);
    if (chosen.limit > 0 && bridges >= chosen.limit)
        return false;
    ++bridges;
    return true;
}

void MinimalApplication::release()
{
    const std::lock_guard guard (countMutex);
    --bridges;
}

bool MinimalApplication::listen()
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = listener >= 0 && makeNonBlocking (listener) && ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0
                    && ::listen (listener, 64) == 0 && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0;
    port = ntohs (address.sin_port);
    return ok;
}

bool MinimalApplication::announce()
{
    char pattern[] = "/tmp/conform-minimal-app-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return false;
    folder = pattern;

    char text[256];
    const auto length = std::snprintf (text, sizeof text, "{\"protocol\":[%u,%u],\"port\":%u,\"secret\":\"%s\",\"pid\":%d,\"version\":\"minimal 1\"}\n",
                                       unsigned { speaksLowest }, unsigned { speaksHighest }, unsigned { port }, hex (key.data(), key.size()).c_str(), static_cast<int> (::getpid()));
    const int fd = ::open ((folder + "/bridge.json").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write (fd, text, static_cast<std::size_t> (length)) == length;
    if (fd >= 0)
        ::close (fd);
    if (! written)
        folder.clear();
    return written;
}

void MinimalApplication::acceptLoop()
{
    while (! stop.load())
    {
        joinFinished();
        // Past the cap the listener is not polled: bridges wait in its queue.
        pollfd entry { served.size() < maxConnections ? listener : -1, POLLIN, 0 };
        if (::poll (&entry, 1, sliceMs) <= 0 || (entry.revents & POLLIN) == 0)
            continue;
        const int fd = ::accept (listener, nullptr, nullptr);
        if (fd < 0 || ! makeNonBlocking (fd))
        {
            if (fd >= 0)
                ::close (fd);
            continue;
        }
        auto& s = served.emplace_back();
        s.thread = std::thread ([this, fd, &s] {
            Conversation (fd, *this).run();
            s.finished.store (true);
        });
    }
}

void MinimalApplication::joinFinished()
{
    for (auto it = served.begin(); it != served.end();)
    {
        if (! it->finished.load())
        {
            ++it;
            continue;
        }
        it->thread.join();
        it = served.erase (it);
    }
}

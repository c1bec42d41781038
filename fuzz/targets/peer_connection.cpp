// A client's bytes as the reference peer reads them: the greeting, the
// client proof, the Hello and then status, audio, keep-alive and Bye frames.
// A real peer::Connection serves one end of a socket pair; this end plays
// the client, answering the peer's challenge with the right proof (the
// fuzzer cannot forge it) unless the input asks for a wrong one.
//
// Input: two bytes that choose the cuts, one byte of flags, then the
// client's stream: its first 40 bytes are the greeting, the rest follows
// the proof.

#include "support/Pieces.h"
#include "support/Require.h"

#include "Connection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bridge::proto;

namespace
{
    constexpr std::uint8_t wrongProof = 1;
    constexpr std::uint8_t limitReached = 2;

    constexpr Secret secret { 0x5e, 0xc7, 0xe7 };

    peer::Options optionsFor (std::uint8_t flags)
    {
        peer::Options options;
        options.live = false; // and no outDir: nothing is written to disk
        options.welcome = static_cast<peer::WelcomePolicy> ((flags >> 2) % 3);
        options.offline = (flags & 16) != 0;
        return options;
    }

    /** The client's end of the socket pair, with the peer's connection on the other. */
    class Client
    {
    public:
        Client (peer::Connection& connectionToServe, int descriptor) : connection (connectionToServe), fd (descriptor) {}
        ~Client() { ::close (fd); }

        /** Sends a piece and lets the peer read it, as its poll loop would. */
        void deliver (const std::uint8_t* bytes, std::size_t count)
        {
            while (count > 0 && ! connection.closed())
            {
                const auto sent = ::send (fd, bytes, count, MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return;
                if (sent > 0)
                {
                    bytes += sent;
                    count -= static_cast<std::size_t> (sent);
                }
                serve();
            }
            serve();
        }

        void deliverInPieces (fuzz::Pieces pieces)
        {
            const std::uint8_t* piece = nullptr;
            std::size_t count = 0;
            while (! connection.closed() && pieces.next (piece, count))
                deliver (piece, count);
        }

        /** Everything the peer sent since the last call. */
        Bytes takeReplies()
        {
            Bytes replies;
            std::uint8_t buffer[16384];
            for (ssize_t n; (n = ::recv (fd, buffer, sizeof buffer, 0)) > 0;)
                replies.insert (replies.end(), buffer, buffer + n);
            return replies;
        }

        void hangUp()
        {
            ::shutdown (fd, SHUT_WR);
            serve();
        }

    private:
        void serve()
        {
            connection.onReadable();
            connection.onTick();
        }

        peer::Connection& connection;
        int fd;
    };

    /** Each event is one line of the peer's log, whatever the client sent. */
    void logEvent (const std::string& line)
    {
        fuzz::require (line.find_first_of ("\r\n") == std::string::npos, "one event, one line of the log");
    }

    /** No control character of the client's reaches the user's terminal:
        C0 and DEL as bytes, C1 as their two-byte UTF-8 form. */
    bool printable (const std::string& line)
    {
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            const auto byte = static_cast<unsigned char> (line[i]);
            const auto next = i + 1 < line.size() ? static_cast<unsigned char> (line[i + 1]) : 0;
            if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f))
                return false;
        }
        return true;
    }

    /** Answers the challenge the greeting drew, if one came. */
    void prove (Client& client, const std::uint8_t* greetingBytes, bool corrupt)
    {
        const auto challenge = client.takeReplies();
        if (challenge.size() < challengeSize)
            return;

        Greeting greeting {};
        std::copy_n (greetingBytes, greetingSize, greeting.begin());
        auto clientProof = proof (Side::Client, secret, greeting, challenge.data());
        if (corrupt)
            clientProof[0] ^= 1;
        client.deliver (clientProof.data(), clientProof.size());
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;

    // Flags set one by one rather than in the socket type: macOS, where the
    // findings are replayed too, has no SOCK_NONBLOCK or SOCK_CLOEXEC.
    int ends[2];
    fuzz::require (::socketpair (AF_UNIX, SOCK_STREAM, 0, ends) == 0, "a socket pair");
    for (const int end : ends)
        fuzz::require (::fcntl (end, F_SETFL, O_NONBLOCK) == 0 && ::fcntl (end, F_SETFD, FD_CLOEXEC) == 0, "non-blocking ends");

    const auto seed = fuzz::seedOf (data);
    const auto flags = data[2];
    const auto* stream = data + 3;
    const auto streamSize = size - 3;
    const auto greetingPart = std::min (streamSize, greetingSize);

    const auto options = optionsFor (flags);
    double nowMs = 0.0;
    peer::ConnectionContext context { options, secret, [&nowMs] { return nowMs += 1.0; },
                                      logEvent, [flags] { return (flags & limitReached) == 0; } };
    peer::Connection connection (ends[0], 1, context);
    Client client (connection, ends[1]);

    client.deliverInPieces (fuzz::Pieces (stream, greetingPart, seed));
    if (greetingPart == greetingSize)
        prove (client, stream, (flags & wrongProof) != 0);
    client.deliverInPieces (fuzz::Pieces (stream + greetingPart, streamSize - greetingPart, seed));
    client.takeReplies();
    client.hangUp();

    fuzz::require (printable (connection.liveLine()), "the client's track name is shown without control characters");
    return 0;
}

// The application's side of a session as the plug-in receives it: a byte
// stream, cut into pieces as recv may return them, goes through the
// FrameReader, and every complete frame is handled as the Link's Session
// handles it.
//
// Input: two bytes that choose the cuts, then the stream.

#include "support/MessageChecks.h"
#include "support/Pieces.h"
#include "support/Require.h"

#include "proto/Frame.h"

#include <vector>

using namespace bridge::proto;

namespace
{
    struct ReadFrame
    {
        std::uint16_t type;
        Bytes payload;

        bool operator== (const ReadFrame&) const = default;
    };

    struct Reading
    {
        std::vector<ReadFrame> frames;
        bool tooLong = false;

        bool operator== (const Reading&) const = default;
    };

    /** Takes every complete frame after a push, as Session::readFrames does;
        false once a frame is too long, which ends the session. */
    bool takeFrames (FrameReader& reader, Reading& reading)
    {
        std::uint16_t type = 0;
        Bytes payload; // reused across frames, as the Session's is
        for (;;)
        {
            switch (reader.next (type, payload))
            {
                case FrameReader::Result::NeedMore:
                    return true;
                case FrameReader::Result::TooLong:
                    reading.tooLong = true;
                    return false;
                case FrameReader::Result::Frame:
                    fuzz::require (payload.size() <= maxPayload (type), "a frame within its type's limit");
                    reading.frames.push_back ({ type, payload });
                    break;
            }
        }
    }

    Reading readInPieces (fuzz::Pieces pieces)
    {
        FrameReader reader;
        Reading reading;
        const std::uint8_t* piece = nullptr;
        std::size_t count = 0;
        while (pieces.next (piece, count))
        {
            reader.push (piece, count);
            if (! takeFrames (reader, reading))
                break;
        }
        return reading;
    }

    Reading readAtOnce (const std::uint8_t* bytes, std::size_t count)
    {
        FrameReader reader;
        Reading reading;
        reader.push (bytes, count);
        takeFrames (reader, reading);
        return reading;
    }

    /** What Session::dispatch does with one frame, readers called in the
        same order; false where the session ends. The Session itself runs
        only on a Link's live socket in 5 ms passes, with its capture and
        outbox, so its dispatch cannot be driven here directly. */
    bool dispatch (const ReadFrame& frame)
    {
        const auto* bytes = frame.payload.data();
        const auto count = frame.payload.size();

        switch (static_cast<FrameType> (frame.type))
        {
            case FrameType::Hello:
            case FrameType::Status:
            case FrameType::Audio:
                return false; // only the plug-in sends these: a protocol failure
            case FrameType::Welcome:
                return fuzz::checkWelcome (bytes, count);
            case FrameType::Control:
                return fuzz::checkControl (bytes, count);
            case FrameType::Bye:
                fuzz::checkBye (bytes, count);
                return false;
            case FrameType::KeepAlive:
                return true;
        }
        return true; // a type the plug-in does not know is skipped
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    const auto* stream = data + 2;
    const auto streamSize = size - 2;
    const auto reading = readInPieces (fuzz::Pieces (stream, streamSize, fuzz::seedOf (data)));

    // However the stream is cut, the same frames come out of it.
    fuzz::require (reading == readAtOnce (stream, streamSize), "frames do not depend on how the bytes arrive");

    for (const auto& frame : reading.frames)
        if (! dispatch (frame))
            break;
    return 0;
}

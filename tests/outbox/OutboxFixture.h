#pragma once

#include "outbox/Outbox.h"
#include "proto/Frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

/** One frame the Outbox appended, decoded. */
struct Sent
{
    std::uint16_t type = 0;
    bridge::proto::AudioHeader audio; ///< type 5
    std::vector<float> samples;       ///< type 5
    std::string json;                 ///< type 3

    bool isAudio() const { return type == 5; }
    bool isStatus() const { return type == 3; }
    bool restart() const { return audio.host.has (bridge::proto::Host::restart); }
};

/** A capture with one ring, an Outbox over it, and records written the way
    the audio thread writes them (reserve, fill in place, commit). */
class OutboxFixture : public ::testing::Test
{
protected:
    OutboxFixture() { install (48000.0, 2, 512); }

    void install (double rate, int channels, int maxFrames, std::uint64_t capacity = 0);

    /** Writes an audio record of `frames` frames whose samples count up from
        `frame * channels`, so every sample names its own position. A `rate`
        other than the current ring's first installs a ring of that rate
        (the fixture's channels, 512-frame blocks), as a host's prepare
        would: every record of a ring has the ring's rate. The fixture's own
        rate stays as install() set it. */
    bool writeAudio (std::uint64_t frame, std::uint32_t frames, bridge::proto::Host host = playingHost(), std::uint32_t recordFlags = 0,
                     std::optional<double> rate = {}, std::optional<std::uint32_t> channels = {});

    bool writeTransport (std::uint64_t frame, bridge::proto::Host host);

    /** A record header at `frame` with the fixture's format and stop count. */
    bridge::RecordHeader recordAt (std::uint64_t frame, bridge::proto::Host host) const;

    /** A pump at `now`, decoding everything it appended. */
    std::vector<Sent> pump (double now);

    static bridge::proto::Host playingHost();
    static bridge::proto::Host stoppedHost();
    static float sampleFor (std::uint64_t frame, std::uint32_t channel, std::uint32_t channels);

    bridge::Capture capture;
    bridge::Outbox outbox { capture };
    double rate = 48000.0;
    std::uint32_t channels = 2;
    std::uint32_t stopSerial = 0;
    std::uint64_t stopFrame = 0;
};

std::vector<Sent> decodeAll (const bridge::proto::Bytes& out);

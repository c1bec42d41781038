#include "AudioMessage.h"

#include <cstring>

namespace peer
{

bool readAudioMessage (const bridge::proto::Bytes& payload, AudioMessage& out, std::string& error)
{
    using namespace bridge::proto;

    if (payload.size() < audioHeaderSize)
    {
        error = "audio frame shorter than its header";
        return false;
    }

    const auto* p = payload.data();
    auto& h = out.header;
    h.sequence = le::load<std::uint32_t> (p);
    h.rate = le::load<std::uint32_t> (p + 4);
    h.frame = le::load<std::uint64_t> (p + 8);
    h.frames = le::load<std::uint32_t> (p + 16);
    h.channels = le::load<std::uint16_t> (p + 20);
    h.host.flags = le::load<std::uint16_t> (p + 22);
    h.host.samples = le::load<std::int64_t> (p + 32);
    h.host.seconds = le::loadDouble (p + 40);
    h.host.ppq = le::loadDouble (p + 48);
    h.host.bpm = le::loadDouble (p + 56);
    h.host.loopStart = le::loadDouble (p + 64);
    h.host.loopEnd = le::loadDouble (p + 72);
    h.host.timeSigNumerator = le::load<std::uint16_t> (p + 80);
    h.host.timeSigDenominator = le::load<std::uint16_t> (p + 82);

    const auto count = std::size_t { h.frames } * h.channels;
    if (h.channels == 0 || h.channels > maxAudioChannels || h.frames == 0 || h.frames > maxAudioFrames
        || payload.size() != audioHeaderSize + 4 * count)
    {
        error = "audio frame sizes do not add up";
        return false;
    }

    out.samples.resize (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto bits = le::load<std::uint32_t> (p + audioHeaderSize + 4 * i);
        std::memcpy (&out.samples[i], &bits, 4);
    }
    return true;
}

} // namespace peer

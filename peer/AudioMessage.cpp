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
    out.header = loadAudioHeader (p);
    const auto& h = out.header;

    const auto count = std::size_t { h.frames } * h.channels;
    if (h.channels == 0 || h.channels > maxAudioChannels || h.frames == 0 || h.frames > maxAudioFrames
        || payload.size() != audioHeaderSize + 4 * count)
    {
        error = "audio frame sizes do not add up";
        return false;
    }

    out.samples.resize (count);
    loadSamples (out.samples.data(), p + audioHeaderSize, count);
    return true;
}

} // namespace peer

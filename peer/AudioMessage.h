#pragma once

#include "proto/Audio.h"

#include <string>
#include <vector>

namespace peer
{

/** One received audio frame: its header and samples. */
struct AudioMessage
{
    bridge::proto::AudioHeader header;
    std::vector<float> samples; ///< frames x channels, interleaved
};

/** Reads an audio payload; false with `error` when its sizes do not add up. */
bool readAudioMessage (const bridge::proto::Bytes& payload, AudioMessage& out, std::string& error);

} // namespace peer

#pragma once

#include "AudioMessage.h"
#include "EventLog.h"
#include "WavWriter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace peer
{

/** Where one connection's audio lands in the output folder: a WAV file per
    format, named after the track when its audio began, in which every frame
    sits at its own index from the first one's (<number>-<track>.wav), and a
    CSV of the frames' arrival times on the monotonic clock the host also
    reads, for the end-to-end latency (<number>.arrivals.csv). Neither is
    made before the first audio frame, nor at all without a folder. The
    peer's loop only. */
class AudioFiles
{
public:
    /** Files in `folder` ("" writes none) for connection `number`, their
        names and failures told to `log`. */
    AudioFiles (std::string folder, int number, const EventLog& log);
    ~AudioFiles();

    /** Writes one audio frame; a WAV begun by it is named after `trackName`. */
    void write (const AudioMessage& message, const std::string& trackName);

    /** Completes the files; nothing is written after this. */
    void finish();

    const std::string& wavPath() const noexcept { return wavName; }
    std::uint64_t wavBase() const noexcept { return baseFrame; }
    const std::string& arrivalsPath() const noexcept { return arrivalsName; }

    AudioFiles (const AudioFiles&) = delete;
    AudioFiles& operator= (const AudioFiles&) = delete;

private:
    void openArrivals();
    void recordArrival (const bridge::proto::AudioHeader& header);
    void startWav (const bridge::proto::AudioHeader& header, const std::string& trackName);

    std::string folder;
    int number;
    const EventLog& log;
    std::unique_ptr<WavWriter> wav;
    std::string wavName;
    std::uint64_t baseFrame = 0;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::FILE* arrivals = nullptr;
    std::string arrivalsName;
};

} // namespace peer

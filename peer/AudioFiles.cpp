#include "AudioFiles.h"

#include "OutputFile.h"

#include <cctype>
#include <chrono>

namespace peer
{

using namespace bridge::proto;

namespace
{
    constexpr std::size_t longestNamePart = 48; // of a track's name in a file name

    /** A track's name as part of a file name: letters, digits, '-' and '_'
        only, so a client's name cannot reach another folder. */
    std::string safeFileName (const std::string& name)
    {
        std::string out;
        for (const char c : name)
            out += (std::isalnum (static_cast<unsigned char> (c)) || c == '-' || c == '_') ? c : '_';
        return out.empty() ? "track" : out.substr (0, longestNamePart);
    }
} // namespace

AudioFiles::AudioFiles (std::string folderToUse, int connectionNumber, const EventLog& logToUse)
    : folder (std::move (folderToUse)), number (connectionNumber), log (logToUse)
{
}

AudioFiles::~AudioFiles()
{
    if (arrivals != nullptr)
        std::fclose (arrivals);
}

void AudioFiles::write (const AudioMessage& message, const std::string& trackName)
{
    if (folder.empty())
        return;

    const auto& h = message.header;
    if (wav == nullptr) // the first audio of this connection
        openArrivals();
    recordArrival (h);
    if (wav == nullptr || h.rate != rate || h.channels != channels)
        startWav (h, trackName);
    if (h.frame >= baseFrame)
        wav->write (h.frame - baseFrame, message.samples.data(), h.frames);
}

void AudioFiles::finish()
{
    if (wav)
        wav->close();
    if (arrivals != nullptr)
        std::fflush (arrivals);
}

void AudioFiles::openArrivals()
{
    arrivals = writingStream (createFreshFile (folder + "/" + std::to_string (number), ".arrivals.csv", arrivalsName));
    if (arrivals != nullptr)
        std::fputs ("frame,frames,ns\n", arrivals);
}

void AudioFiles::recordArrival (const AudioHeader& h)
{
    if (arrivals == nullptr)
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf (arrivals, "%llu,%u,%lld\n", static_cast<unsigned long long> (h.frame), h.frames, static_cast<long long> (ns));
}

void AudioFiles::startWav (const AudioHeader& h, const std::string& trackName)
{
    rate = h.rate;
    channels = h.channels;
    baseFrame = h.frame;
    const auto stem = folder + "/" + std::to_string (number) + "-" + safeFileName (trackName);
    // Streams that begin together would otherwise all write their files at
    // the same moments: with a hundred of them, one long pause of the loop
    // every few tenths of a second, felt by every connection at once.
    wav = std::make_unique<WavWriter> (createFreshFile (stem, ".wav", wavName), rate, channels, static_cast<unsigned> (number));
    if (wav->isOpen())
        log.write ("wav", "\"path\":" + jsonText (wavName) + ",\"baseFrame\":" + std::to_string (baseFrame));
    else
        log.write ("problem", "\"what\":" + jsonText ("cannot create a WAV file for " + stem));
}

} // namespace peer

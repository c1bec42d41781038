#pragma once

#include "AudioMessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peer
{

/** What one bridge's stream looked like. */
struct StreamStats
{
    std::uint64_t audioMessages = 0;
    std::uint64_t frames = 0;          ///< frames received
    std::uint64_t restarts = 0;        ///< messages marked as starting a new run
    std::uint64_t gaps = 0;            ///< restart-marked jumps forward in the frame index
    std::uint64_t gapFrames = 0;
    std::uint64_t unmarkedGaps = 0;    ///< a jump forward without the restart mark: audio was lost
    std::uint64_t overlaps = 0;        ///< a frame index that goes back
    std::uint64_t sequenceErrors = 0;
    std::uint64_t statusMessages = 0;
    std::uint64_t statusOrderErrors = 0;
    std::uint64_t statusSpacingErrors = 0;
    double minStatusSpacingMs = -1.0;
    std::optional<std::uint64_t> firstFrame;
    std::uint64_t nextFrame = 0;
};

/** Checks the audio and status frames of one connection as they arrive. */
class StreamCheck
{
public:
    /** Spacing below this between two status frames counts as an error. The
        sender keeps 100 ms on its own clock; arrival adds a little jitter. */
    static constexpr double minStatusSpacingMs = 90.0;

    /** Returns the problems this message shows (empty when none). */
    std::vector<std::string> audio (const AudioMessage& message);

    /** `keys` in the order they appear; `nowMs` on a monotonic clock. */
    std::vector<std::string> status (const std::vector<std::string>& keys, double nowMs);

    const StreamStats& stats() const noexcept { return s; }

private:
    StreamStats s;
    std::uint32_t nextSequence = 0;
    std::optional<double> lastStatusMs;
};

/** Whether status keys follow the fixed order, each at most once. */
bool statusKeysInOrder (const std::vector<std::string>& keys);

} // namespace peer

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer
{

/** A connection's line of the live display, printed once a second: its
    number, its track, its state, the loudest sample since the last line in
    dBFS and the frames received, "(idle)" when no audio came in between.
    The peer's loop only. */
class StatusLine
{
public:
    /** Notes the samples of one audio frame. Never allocates. */
    void hear (const std::vector<float>& samples) noexcept;

    /** The line; the level starts again from silence after it. Track names
        come from clients and are made printable. Allocates. */
    std::string take (int number, const std::string& trackName, const char* state, std::uint64_t frames);

private:
    float peak = 0.0f;
    bool heardSinceLine = false;
};

} // namespace peer

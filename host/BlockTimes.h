#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host
{

/** When each block of a track was processed, in two CSV files of
    "frame,frames,ns" rows in frame order, on the monotonic clock the
    reference peer stamps arrivals with: <base>.timing.csv holds the moment
    processBlock was called, <base>.ends.csv the moment it returned. A block's
    latency is counted from its end, since its last sample exists only then.
    Host thread only; allocates only when the files first fill their buffers. */
class BlockTimes
{
public:
    /** Creates both files; isOpen() says whether both could be. */
    explicit BlockTimes (const std::string& base);
    ~BlockTimes();

    bool isOpen() const noexcept { return starts != nullptr && ends != nullptr; }

    /** One block of `frames` from `frame`, processed from `startNs` to `endNs`. */
    void record (std::int64_t frame, int frames, std::int64_t startNs, std::int64_t endNs);

    BlockTimes (const BlockTimes&) = delete;
    BlockTimes& operator= (const BlockTimes&) = delete;

private:
    std::FILE* starts = nullptr;
    std::FILE* ends = nullptr;
};

} // namespace host

#include "BlockTimes.h"

namespace host
{

namespace
{
    std::FILE* openRows (const std::string& path)
    {
        auto* file = std::fopen (path.c_str(), "w");
        if (file != nullptr)
            std::fputs ("frame,frames,ns\n", file);
        return file;
    }

    void writeRow (std::FILE* file, std::int64_t frame, int frames, std::int64_t ns)
    {
        if (file != nullptr)
            std::fprintf (file, "%lld,%d,%lld\n", static_cast<long long> (frame), frames, static_cast<long long> (ns));
    }
} // namespace

BlockTimes::BlockTimes (const std::string& base)
    : starts (openRows (base + ".timing.csv")), ends (openRows (base + ".ends.csv"))
{
}

BlockTimes::~BlockTimes()
{
    for (auto* file : { starts, ends })
        if (file != nullptr)
            std::fclose (file);
}

void BlockTimes::record (std::int64_t frame, int frames, std::int64_t startNs, std::int64_t endNs)
{
    writeRow (starts, frame, frames, startNs);
    writeRow (ends, frame, frames, endNs);
}

} // namespace host

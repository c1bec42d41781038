#include "Random.h"

#include <algorithm>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

namespace peer
{

bool secureRandom (void* bytes, std::size_t size) noexcept
{
    // getentropy hands out at most 256 bytes per call.
    auto* out = static_cast<unsigned char*> (bytes);
    while (size > 0)
    {
        const auto chunk = std::min<std::size_t> (size, 256);
        if (getentropy (out, chunk) != 0)
            return false;
        out += chunk;
        size -= chunk;
    }
    return true;
}

std::string toHex (const void* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto* in = static_cast<const unsigned char*> (bytes);
    std::string out;
    out.reserve (2 * size);
    for (std::size_t i = 0; i < size; ++i)
    {
        out += digits[in[i] >> 4];
        out += digits[in[i] & 15];
    }
    return out;
}

std::string freshId()
{
    unsigned char bytes[16];
    return secureRandom (bytes, sizeof bytes) ? toHex (bytes, sizeof bytes) : std::string();
}

} // namespace peer

#include "Hex.h"

namespace peer
{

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

} // namespace peer

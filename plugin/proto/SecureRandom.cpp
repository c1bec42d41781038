#include "proto/SecureRandom.h"

#if defined(__APPLE__)
 #include <Security/Security.h>
#else
 #include <cerrno>
 #include <sys/random.h>
#endif

namespace bridge
{

namespace
{
bool systemRandomBytes (std::uint8_t* out, std::size_t count) noexcept
{
   #if defined(__APPLE__)
    return SecRandomCopyBytes (kSecRandomDefault, count, out) == errSecSuccess;
   #else
    // getrandom may return fewer bytes than asked, or be interrupted by a signal.
    std::size_t done = 0;

    while (done < count)
    {
        const auto got = getrandom (out + done, count - done, 0);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return false;

        done += static_cast<std::size_t> (got);
    }

    return true;
   #endif
}
} // namespace

bool secureRandomBytes (std::uint8_t* out, std::size_t count) noexcept
{
    return systemRandomBytes (out, count);
}

} // namespace bridge

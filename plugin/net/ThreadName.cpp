#include "net/ThreadName.h"

#include <cstring>

#include <pthread.h>

namespace bridge
{

void nameCallingThread (const char* name) noexcept
{
#if defined(__linux__)
    // A longer name would be refused whole: cut it to the 15 characters Linux keeps.
    char cut[16] {};
    std::strncpy (cut, name, sizeof cut - 1);
    pthread_setname_np (pthread_self(), cut);
#elif defined(__APPLE__)
    pthread_setname_np (name);
#else
    (void) name;
#endif
}

} // namespace bridge

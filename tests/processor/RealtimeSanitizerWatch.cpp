// The audio callback's watch as RealtimeSanitizer: the watched body runs
// inside a function marked non-blocking, and the first allocation, lock or
// blocking system call under it ends the process with the sanitizer's
// report. Built only with clang's -fsanitize=realtime (scripts/sanitize
// realtime).

#include "AudioCallbackWatch.h"

namespace bridge::testing
{
namespace
{
    // What it calls is not marked: the sanitizer checks those calls when
    // they run, which is the point.
    void nonBlocking (void (*body) (void*), void* context) [[clang::nonblocking]]
    {
        body (context);
    }
} // namespace

void runWatched (void (*body) (void*), void* context) { nonBlocking (body, context); }

bool watchEndsTheProcess() noexcept { return true; }
int forbiddenCallCount() noexcept { return 0; }
const char* firstForbiddenCall() noexcept { return nullptr; }
void clearForbiddenCalls() noexcept {}
} // namespace bridge::testing

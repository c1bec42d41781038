// The audio callback's watch as RealtimeSanitizer: inside the scope the
// thread counts as real-time, and the first allocation, lock or blocking
// system call ends the process with the sanitizer's report. Built only with
// clang's -fsanitize=realtime (scripts/sanitize realtime).

#include "AudioCallbackWatch.h"

#include <sanitizer/rtsan_interface.h>

namespace bridge::testing
{
AudioCallbackScope::AudioCallbackScope() noexcept { __rtsan_realtime_enter(); }
AudioCallbackScope::~AudioCallbackScope() { __rtsan_realtime_exit(); }

bool watchEndsTheProcess() noexcept { return true; }
int forbiddenCallCount() noexcept { return 0; }
const char* firstForbiddenCall() noexcept { return nullptr; }
void clearForbiddenCalls() noexcept {}
} // namespace bridge::testing

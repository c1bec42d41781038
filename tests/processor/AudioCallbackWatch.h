#pragma once

#include <type_traits>

/** What the real-time test watches the audio callback with. Two forms:
    - an interposer of glibc's allocator, operators new and delete and
      pthread_mutex_lock that counts every call made inside the watched body
      (InterposerWatch.cpp, the Release build on Linux);
    - RealtimeSanitizer, which ends the process with its report at the first
      allocation, lock or blocking system call inside a function marked
      non-blocking, as the watched body runs
      (RealtimeSanitizerWatch.cpp, built with clang's -fsanitize=realtime). */
namespace bridge::testing
{

/** Runs `body(context)` as the audio callback: every forbidden call made
    inside it is seen. */
void runWatched (void (*body) (void*), void* context);

/** Runs the callable as the audio callback. */
template <typename Body>
void asAudioCallback (Body&& body)
{
    runWatched ([] (void* callable) { (*static_cast<std::remove_reference_t<Body>*> (callable))(); }, &body);
}

/** Whether a forbidden call ends the process instead of being counted. */
bool watchEndsTheProcess() noexcept;

/** Forbidden calls counted since the last clear, and the first one's name
    (always 0 and null when the watch ends the process instead). */
int forbiddenCallCount() noexcept;
const char* firstForbiddenCall() noexcept;
void clearForbiddenCalls() noexcept;

} // namespace bridge::testing

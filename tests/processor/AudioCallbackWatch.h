#pragma once

/** What the real-time test watches the audio callback with. Two forms:
    - an interposer of glibc's allocator, operators new and delete and
      pthread_mutex_lock that counts every call made inside the scope
      (InterposerWatch.cpp, the Release build on Linux);
    - RealtimeSanitizer, which ends the process with its report at the first
      allocation, lock or blocking system call inside the scope
      (RealtimeSanitizerWatch.cpp, built with clang's -fsanitize=realtime). */
namespace bridge::testing
{

/** Marks the calling thread as the audio thread inside the callback. */
class AudioCallbackScope
{
public:
    AudioCallbackScope() noexcept;
    ~AudioCallbackScope();
    AudioCallbackScope (const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator= (const AudioCallbackScope&) = delete;
};

/** Whether a forbidden call ends the process instead of being counted. */
bool watchEndsTheProcess() noexcept;

/** Forbidden calls counted since the last clear, and the first one's name
    (always 0 and null when the watch ends the process instead). */
int forbiddenCallCount() noexcept;
const char* firstForbiddenCall() noexcept;
void clearForbiddenCalls() noexcept;

} // namespace bridge::testing

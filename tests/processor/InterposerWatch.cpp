// The audio callback's watch as an interposer: this file replaces the
// allocator, the global operators new and delete and pthread_mutex_lock with
// versions that count every call made while the calling thread runs a
// watched body.
//
// The interposition works through glibc's own entry points (__libc_malloc and
// the others) and symbol order. macOS has neither: its allocator is reached
// through malloc zones and libc++ takes locks it would not see, so the watch
// is built on glibc only.

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)

#include "AudioCallbackWatch.h"

#include <atomic>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool insideAudioCallback = false;
std::atomic<int> forbiddenCalls { 0 };
std::atomic<const char*> firstForbidden { nullptr };

void check (const char* what) noexcept
{
    if (! insideAudioCallback)
        return;

    ++forbiddenCalls;
    const char* none = nullptr;
    firstForbidden.compare_exchange_strong (none, what);
}

void* allocate (std::size_t size, const char* what)
{
    check (what);
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const char* what)
{
    check (what);
    if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p, const char* what) noexcept
{
    check (what);
    __libc_free (p);
}
} // namespace

//==============================================================================
extern "C"
{
void* malloc (std::size_t size)
{
    check ("malloc");
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    check ("calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    check ("realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    check ("free");
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> real { nullptr };

    auto lock = real.load();
    if (lock == nullptr)
    {
        lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        real.store (lock);
    }

    check ("pthread_mutex_lock");
    return lock (mutex);
}
}

void* operator new (std::size_t size) { return allocate (size, "operator new"); }
void* operator new[] (std::size_t size) { return allocate (size, "operator new[]"); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    check ("operator new");
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    check ("operator new[]");
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, "operator new"); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, "operator new[]"); }
void operator delete (void* p) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete[]"); }

namespace bridge::testing
{
void runWatched (void (*body) (void*), void* context)
{
    insideAudioCallback = true;
    body (context);
    insideAudioCallback = false;
}

bool watchEndsTheProcess() noexcept { return false; }
int forbiddenCallCount() noexcept { return forbiddenCalls.load(); }
const char* firstForbiddenCall() noexcept { return firstForbidden.load(); }

void clearForbiddenCalls() noexcept
{
    forbiddenCalls = 0;
    firstForbidden = nullptr;
}
} // namespace bridge::testing

#endif

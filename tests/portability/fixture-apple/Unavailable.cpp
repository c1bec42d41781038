// A fixture for the portability check's library rule: each use below is a
// finding, but the marked integer conversion and the Linux branch.
#include <charconv>
#include <format>
#include <memory_resource>

std::string greeting (int n) { return std::format ("{} tracks", n); }
double parsed (const char* text, const char* end) { double v = 0; std::from_chars (text, end, v); return v; }
int counted (const char* text, const char* end) { int v = 0; std::from_chars (text, end, v); return v; } // charconv: integer
std::pmr::monotonic_buffer_resource arena;

#if defined(__linux__)
std::string linuxOnly (double v) { char t[32]; return { t, std::to_chars (t, t + 32, v).ptr }; }
#endif

bool wide() { return __builtin_cpu_supports ("avx2"); }

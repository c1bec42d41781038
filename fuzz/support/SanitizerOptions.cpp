// Defaults the sanitizer runtimes read at start-up, so that a target run by
// hand behaves as under fuzz/run.

#ifndef FUZZ_UBSAN_SUPPRESSIONS
#error "FUZZ_UBSAN_SUPPRESSIONS must name the suppression file"
#endif

// Undefined behaviour stops the run like a crash; the suppression file lists
// the known cases in third-party code, which only a recoverable report can skip.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" FUZZ_UBSAN_SUPPRESSIONS;
}

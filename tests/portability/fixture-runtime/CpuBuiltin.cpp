// A fixture for the runtime-symbol check: the builtin leaves its object
// needing the compiler's processor-feature table.
bool wideVectors() { return __builtin_cpu_supports ("avx2"); }

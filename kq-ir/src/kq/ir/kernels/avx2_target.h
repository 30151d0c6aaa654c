#pragma once
// The one spelling of the target attribute of the AVX2+FMA kernels. It belongs on the first
// declaration of a kernel: on a function template, GCC takes the target of an instantiation
// from the template's first declaration, so a header declaration without it would compile
// the kernel for the baseline processor.
#define KQ_AVX2 __attribute__((target("avx2,fma")))
// Plain AVX2, for bodies that must inline into callers built without FMA (an FMA-enabled
// callee cannot be inlined there).
#define KQ_AVX2_PLAIN __attribute__((target("avx2")))

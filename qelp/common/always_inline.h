#ifndef QELP_COMMON_ALWAYS_INLINE_H
#define QELP_COMMON_ALWAYS_INLINE_H

// For the few small functions and lambdas of the per-run and per-row paths
// that the compilers' size heuristics would otherwise leave out of line; a
// call there costs more than the work (and, in the sort's passes, the
// overlap of one row's cache miss with the next row's).
#define QELP_ALWAYS_INLINE inline __attribute__((always_inline))

// Lambdas carry the attribute after their parameter list.
#define QELP_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

#endif

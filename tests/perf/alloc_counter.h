/*
 * alloc_counter.h - counting the process's heap allocations by who makes
 * them.
 *
 * The test executable defines malloc, calloc, realloc and the aligned
 * allocators itself (alloc_counter.cpp), over glibc's own __libc_ ones;
 * operator new of the C++ library reaches them through malloc. Every call
 * is an allocation; it is counted when the calling thread is running the
 * library's own code at that moment:
 *  - inside the library: a library thread's procedure or the wave-input
 *    callback (entered through the seams of library_seams.cpp), or a host
 *    call that the test marks with LibraryScope;
 *  - and not inside a platform call (PlatformScope, set by the seams around
 *    every Plat* function): the platform's allocations are its own.
 * Nested scopes count; a callback that the platform makes into the library
 * starts a fresh "library, not platform" scope and restores the caller's
 * on return.
 */
#ifndef QUINDEL_TESTS_PERF_ALLOC_COUNTER_H
#define QUINDEL_TESTS_PERF_ALLOC_COUNTER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace alloc {

/* Allocations counted since the process started. */
uint64_t Counted();

/* A description of the counted allocations numbered from first (inclusive)
 * to last (exclusive): size, thread and call stack of the first few. */
std::string Describe(uint64_t first, uint64_t last);

/* Readies the stack capture (its first use loads a library and allocates)
 * and forgets the allocations described so far. */
void Prepare();

struct LibraryScope {
  LibraryScope();
  ~LibraryScope();
};

struct PlatformScope {
  PlatformScope();
  ~PlatformScope();
};

/* The platform calls the library back: library code, outside the platform,
 * until it returns; then the caller's state again. */
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
  int savedLibrary;
  int savedPlatform;
};

} // namespace alloc

#endif

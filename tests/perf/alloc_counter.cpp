/*
 * alloc_counter.cpp - the interposed allocators and the per-thread state
 * that decides whether an allocation is the library's (alloc_counter.h).
 *
 * The first few counted allocations keep their size, thread and call stack
 * for the failure message; taking the stack is guarded against its own
 * allocations.
 */
#include "perf/alloc_counter.h"

#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);
extern "C" void *__libc_memalign(size_t alignment, size_t size);

namespace alloc {
namespace {

constexpr int kKeptEvents = 64;
constexpr int kStackDepth = 24;

struct Event {
  uint64_t number;
  size_t size;
  pid_t thread;
  int depth;
  void *stack[kStackDepth];
};

thread_local int tLibrary = 0;     // library code on this thread's stack
thread_local int tPlatform = 0;    // inside a platform call
thread_local bool tNoting = false; // taking a stack: its allocations are not counted

std::atomic<uint64_t> gCounted{0};
std::atomic<int> gKept{0};
Event gEvents[kKeptEvents];

void Note(size_t size) {
  if (tLibrary == 0 || tPlatform != 0 || tNoting)
    return;
  const uint64_t number = gCounted.fetch_add(1);
  const int slot = gKept.fetch_add(1); // kept from the last Prepare on
  if (slot >= kKeptEvents)
    return;
  tNoting = true;
  Event &e = gEvents[slot];
  e.number = number;
  e.size = size;
  e.thread = gettid();
  e.depth = backtrace(e.stack, kStackDepth);
  tNoting = false;
}

} // namespace

uint64_t Counted() {
  return gCounted.load();
}

void Prepare() {
  void *stack[4];
  tNoting = true;
  backtrace(stack, 4);
  tNoting = false;
  gKept = 0;
}

std::string Describe(uint64_t first, uint64_t last) {
  std::string text;
  const int kept = gKept.load() < kKeptEvents ? gKept.load() : kKeptEvents;
  for (int i = 0; i < kept; ++i) {
    const Event &e = gEvents[i];
    if (e.number < first || e.number >= last)
      continue;
    char line[96];
    std::snprintf(line, sizeof line, "allocation %llu: %zu bytes on thread %d\n",
                  static_cast<unsigned long long>(e.number), e.size, static_cast<int>(e.thread));
    text += line;
    tNoting = true;
    char **names = backtrace_symbols(e.stack, e.depth);
    tNoting = false;
    for (int f = 0; names && f < e.depth; ++f)
      text += std::string("    ") + names[f] + "\n";
    std::free(names);
  }
  return text;
}

LibraryScope::LibraryScope() {
  ++tLibrary;
}
LibraryScope::~LibraryScope() {
  --tLibrary;
}

PlatformScope::PlatformScope() {
  ++tPlatform;
}
PlatformScope::~PlatformScope() {
  --tPlatform;
}

CallbackScope::CallbackScope() : savedLibrary(tLibrary), savedPlatform(tPlatform) {
  tLibrary = 1;
  tPlatform = 0;
}
CallbackScope::~CallbackScope() {
  tLibrary = savedLibrary;
  tPlatform = savedPlatform;
}

} // namespace alloc

extern "C" {

void *malloc(size_t size) {
  alloc::Note(size);
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
  alloc::Note(count * size);
  return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size) {
  alloc::Note(size);
  return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size) {
  alloc::Note(size);
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
  alloc::Note(size);
  return __libc_memalign(alignment, size);
}

void *valloc(size_t size) {
  alloc::Note(size);
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
  if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  alloc::Note(size);
  void *p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}

} // extern "C"

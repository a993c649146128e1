/*
 * critical_section.cpp - the critical section as a recursive POSIX mutex
 * kept in PlatCriticalSection's opaque storage: the owning thread may enter
 * again, and leaves as often as it entered, as with a Win32 critical
 * section.
 */
#include <pthread.h>

#include "platform/platform.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(PlatCriticalSection),
              "the mutex fits the critical section's storage");
static_assert(alignof(pthread_mutex_t) <= alignof(PlatCriticalSection),
              "the critical section's storage is aligned for the mutex");

namespace {
pthread_mutex_t *Mutex(PlatCriticalSection *cs) {
  return reinterpret_cast<pthread_mutex_t *>(cs->opaque.bytes);
}
} // namespace

extern "C" {

void PlatInitializeCriticalSection(PlatCriticalSection *cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(Mutex(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}

void PlatEnterCriticalSection(PlatCriticalSection *cs) {
  pthread_mutex_lock(Mutex(cs));
}
void PlatLeaveCriticalSection(PlatCriticalSection *cs) {
  pthread_mutex_unlock(Mutex(cs));
}
void PlatDeleteCriticalSection(PlatCriticalSection *cs) {
  pthread_mutex_destroy(Mutex(cs));
}

} // extern "C"

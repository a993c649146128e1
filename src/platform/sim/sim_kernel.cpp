/*
 * sim_kernel.cpp - the simulated platform's kernel services on the virtual
 * clock: events and waits, threads and their message queues, the critical
 * section, the tick counter and sleeps.
 */
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_world.h"

using namespace sim;

namespace {

constexpr uint32_t kSectionMagic = 0x53454354; // "SECT"

// The section lives inside the caller's opaque bytes and has no allocation of its own, so it must
// fit there.
static_assert(sizeof(CriticalSection) <= sizeof(PlatCriticalSection));

CriticalSection *SectionOf(PlatCriticalSection *cs) {
  return reinterpret_cast<CriticalSection *>(cs->opaque.bytes);
}

// A closed event outlives its handle while threads still wait on it, because each of them lowers
// the waiter count after waking. Whichever comes last, the close or the final waiter, frees it.
void ReleaseEventIfDone(Event *e) {
  if (e->closed && e->waiters == 0)
    delete e;
}

/* The wait for any of objects, under the lock. */
uint32_t WaitAny(Lock &lock, Thread *self, const std::vector<Waitable *> &objects,
                 uint32_t timeoutMs) {
  // With several objects signalled the lowest index wins. The signal is not consumed, so an event
  // stays set for other waiters until PlatResetEvent.
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->signalled)
      return PLAT_WAIT_OBJECT_0 + static_cast<uint32_t>(i);
  if (timeoutMs == 0)
    return PLAT_WAIT_TIMEOUT;
  // Counted before blocking, so that an object closed during the wait is kept until the loop below
  // has let go of it.
  for (Waitable *o : objects)
    ++o->waiters;
  self->waitOn = objects;
  const uint32_t result = Block(lock, self, MsToDeadline(timeoutMs), "PlatWaitFor*Object*");
  // An event listed twice was counted twice: the first pass leaves one waiter and the second frees
  // it if it is closed, so it is not touched after its release.
  for (Waitable *o : objects) {
    --o->waiters;
    if (o->kind == Kind::Event)
      ReleaseEventIfDone(static_cast<Event *>(o));
    else
      ReleaseThreadIfDone(static_cast<Thread *>(o));
  }
  return result;
}

} // namespace

extern "C" {

/* ---- events and waits ---- */

PlatHandle PlatCreateEvent(void) {
  Lock lock(W().lock);
  Self();
  Event *e = new (std::nothrow) Event;
  if (e)
    W().objects.insert(e);
  return e;
}

int PlatSetEvent(PlatHandle event) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(event, Kind::Event))
    return 0;
  static_cast<Event *>(event)->signalled = true;
  WakeSignalled();
  return 1;
}

int PlatResetEvent(PlatHandle event) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(event, Kind::Event))
    return 0;
  static_cast<Event *>(event)->signalled = false;
  return 1;
}

int PlatCloseHandle(PlatHandle handle) {
  Lock lock(W().lock);
  Self();
  if (IsLive(handle, Kind::Event)) {
    Event *e = static_cast<Event *>(handle);
    // Out of the live set first: later calls with this handle fail, while threads already waiting
    // keep their reference to the event.
    W().objects.erase(e);
    e->closed = true;
    ReleaseEventIfDone(e);
    return 1;
  }
  if (IsLive(handle, Kind::Thread)) {
    Thread *t = static_cast<Thread *>(handle);
    W().objects.erase(t);
    // Closing the handle does not end the thread; it only gives up the caller's claim on the
    // Thread object.
    t->handleOpen = false;
    ReleaseThreadIfDone(t);
    return 1;
  }
  return 0;
}

uint32_t PlatWaitForMultipleObjects(uint32_t count, const PlatHandle *handles, uint32_t timeoutMs) {
  Lock lock(W().lock);
  Thread *self = Self();
  if (count == 0 || count > PLAT_MAXIMUM_WAIT_OBJECTS || !handles)
    return PLAT_WAIT_FAILED;
  std::vector<Waitable *> objects;
  for (uint32_t i = 0; i < count; ++i) {
    // The handles are checked before any waiter count changes, so one bad handle fails the whole
    // call with nothing to undo.
    if (!IsLive(handles[i], Kind::Event) && !IsLive(handles[i], Kind::Thread))
      return PLAT_WAIT_FAILED;
    objects.push_back(static_cast<Waitable *>(handles[i]));
  }
  return WaitAny(lock, self, objects, timeoutMs);
}

uint32_t PlatWaitForSingleObject(PlatHandle handle, uint32_t timeoutMs) {
  return PlatWaitForMultipleObjects(1, &handle, timeoutMs);
}

/* ---- threads and thread message queues ---- */

PlatHandle PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *threadId) {
  Lock lock(W().lock);
  Self();
  if (!proc)
    return nullptr;
  // The lock is held until this function returns, so the new thread cannot get into a platform
  // call before its handle is registered and its id stored. The lambda copies proc and arg because
  // it may run after this call has returned.
  Thread *t = StartThread([proc, arg] { return proc(arg); });
  if (!t)
    return nullptr;
  W().objects.insert(t);
  if (threadId)
    *threadId = t->id;
  return t;
}

uint32_t PlatGetCurrentThreadId(void) {
  Lock lock(W().lock);
  return Self()->id;
}

// The simulation's threads run one at a time under its clock; their names
// would say nothing a test could use.
void PlatNameThread(const char *) {}

int PlatPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Lock lock(W().lock);
  Self();
  auto found = W().byId.find(threadId);
  if (found == W().byId.end())
    return 0;
  Thread *t = found->second;
  t->queue.push_back({message, wParam, lParam});
  // Only a thread blocked in PlatGetMessage is woken. One that sleeps or waits for an object is
  // left undisturbed and finds the message in its queue later.
  if (t->blocked && t->waitsForMessage)
    Wake(t, 1);
  return 1;
}

int PlatGetMessage(PlatMsg *msg) {
  Lock lock(W().lock);
  Thread *self = Self();
  if (!msg)
    return -1;
  while (self->queue.empty()) {
    self->waitsForMessage = true;
    Block(lock, self, kNever, "PlatGetMessage");
  }
  *msg = self->queue.front();
  self->queue.pop_front();
  // The quit message is removed and copied to msg like the others; only the result of 0 ends the
  // caller's loop.
  return msg->message == PLAT_WM_QUIT ? 0 : 1;
}

/* Thread messages have no window: nothing to translate or dispatch. */
int PlatTranslateMessage(const PlatMsg *) {
  return 0;
}
intptr_t PlatDispatchMessage(const PlatMsg *) {
  return 0;
}

/* ---- the critical section: recursive, and waited for on the clock's
 * terms, so that a thread waiting for it counts as blocked ---- */

void PlatInitializeCriticalSection(PlatCriticalSection *cs) {
  std::memset(cs, 0, sizeof *cs);
  *SectionOf(cs) = CriticalSection{kSectionMagic, 0, 0};
}

void PlatEnterCriticalSection(PlatCriticalSection *cs) {
  Lock lock(W().lock);
  Thread *self = Self();
  CriticalSection *s = SectionOf(cs);
  // Owner 0 means free. The owner may enter again, and each entry needs its own leave.
  if (s->owner == 0 || s->owner == self->id) {
    s->owner = self->id;
    ++s->recursion;
    return;
  }
  self->waitsForSection = s;
  // PlatLeaveCriticalSection has set owner and recursion for this thread before waking it, so
  // nothing is left to claim after the wait.
  Block(lock, self, kNever, "PlatEnterCriticalSection"); // ownership handed over
}

void PlatLeaveCriticalSection(PlatCriticalSection *cs) {
  Lock lock(W().lock);
  Thread *self = Self();
  CriticalSection *s = SectionOf(cs);
  if (s->owner != self->id || s->recursion == 0)
    return;
  // After two entries the first leave brings the count to 1 and keeps ownership; the second goes
  // on to release the section.
  if (--s->recursion > 0)
    return;
  s->owner = 0;
  // The section goes straight to the first waiter in the order of the thread list, not of arrival.
  // Naming the new owner before the lock is released keeps a third thread from slipping in before
  // the woken one runs.
  for (Thread *t : W().threads) {
    if (t->blocked && t->waitsForSection == s) {
      s->owner = t->id;
      s->recursion = 1;
      Wake(t, 0);
      break;
    }
  }
}

void PlatDeleteCriticalSection(PlatCriticalSection *cs) {
  Lock lock(W().lock);
  Self();
  SectionOf(cs)->magic = 0;
}

/* ---- time ---- */

uint32_t PlatGetTickCount(void) {
  Lock lock(W().lock);
  Self();
  return TickNow();
}

void PlatSleep(uint32_t ms) {
  Lock lock(W().lock);
  Thread *self = Self();
  // Returns before blocking, so a loop around PlatSleep(0) lets no virtual time pass.
  if (ms == 0)
    return; // gives up nothing on the virtual clock
  Block(lock, self, MsToDeadline(ms), "PlatSleep");
}

} // extern "C"

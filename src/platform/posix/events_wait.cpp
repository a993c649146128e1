/*
 * events_wait.cpp - unnamed manual-reset events, CloseHandle, and the waits
 * on one or several events or thread handles.
 *
 * A wait takes a reference on every object it waits on (so closing a handle
 * during the wait leaves the object alive until the wait ends, as on
 * Windows) and links itself to each (kernel_objects.h), then sleeps on its
 * own condition variable until one of them is signalled or the time-out
 * passes: setting an event wakes only the waits on that event. It never spins. With several
 * objects signalled it reports the lowest index, as WaitForMultipleObjects
 * does with bWaitAll FALSE. Manual-reset: a wait does not reset anything.
 */
#include <chrono>
#include <new>

#include "platform/posix/faults.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/posix_diag.h"

namespace {

void DestroyEvent(plat::Object *object) {
  delete object;
}

// The index of the first signalled object, or -1.
int FirstSignalled(plat::Object *const *objects, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (objects[i]->signalled)
      return static_cast<int>(i);
  return -1;
}

uint32_t WaitAny(uint32_t count, const PlatHandle *handles, uint32_t timeoutMs) {
  if (count == 0 || count > PLAT_MAXIMUM_WAIT_OBJECTS || !handles)
    return PLAT_WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  plat::Object *objects[PLAT_MAXIMUM_WAIT_OBJECTS];
  std::unique_lock<std::mutex> lock(plat::KernelLock());
  for (uint32_t i = 0; i < count; ++i) {
    objects[i] = plat::FindWaitable(handles[i]);
    if (!objects[i])
      return PLAT_WAIT_FAILED;
  }
  for (uint32_t i = 0; i < count; ++i)
    ++objects[i]->refs;
  int index = FirstSignalled(objects, count);
  if (index < 0 && timeoutMs != 0) {
    plat::Waiter waiter;
    plat::WaitLink links[PLAT_MAXIMUM_WAIT_OBJECTS];
    for (uint32_t i = 0; i < count; ++i) {
      links[i].waiter = &waiter;
      plat::LinkWaiter(objects[i], &links[i]);
    }
    while (index < 0) {
      if (timeoutMs == PLAT_INFINITE) {
        waiter.cv.wait(lock);
      } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
        index = FirstSignalled(objects, count);
        break;
      }
      index = FirstSignalled(objects, count);
    }
    for (uint32_t i = 0; i < count; ++i)
      plat::UnlinkWaiter(objects[i], &links[i]);
  }
  for (uint32_t i = 0; i < count; ++i)
    plat::ReleaseObject(objects[i]);
  return index < 0 ? static_cast<uint32_t>(PLAT_WAIT_TIMEOUT)
                   : PLAT_WAIT_OBJECT_0 + static_cast<uint32_t>(index);
}

int SetSignalled(PlatHandle event, bool signalled) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  plat::Object *o = plat::FindObject(event, plat::kKindEvent);
  if (!o)
    return 0;
  if (signalled)
    plat::SignalObject(o);
  else
    o->signalled = false;
  return 1;
}

} // namespace

extern "C" {

PlatHandle PlatCreateEvent(void) {
  if (PlatFaultShouldFail(PLAT_FAULT_CREATE_EVENT))
    return nullptr;
  plat::Object *event = new (std::nothrow) plat::Object;
  if (!event)
    return nullptr;
  event->kind = plat::kKindEvent;
  event->destroy = DestroyEvent;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  PlatHandle handle = plat::InsertObject(event);
  if (!handle)
    delete event;
  return handle;
}

int PlatSetEvent(PlatHandle event) {
  return SetSignalled(event, true);
}
int PlatResetEvent(PlatHandle event) {
  return SetSignalled(event, false);
}

// Events and thread handles; anything else (including a global memory
// block or a registry key) is an invalid handle here, and fails.
int PlatCloseHandle(PlatHandle handle) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  plat::Object *o = plat::FindWaitable(handle);
  if (!o)
    return 0;
  plat::RemoveHandle(o);
  return 1;
}

uint32_t PlatWaitForSingleObject(PlatHandle handle, uint32_t timeoutMs) {
  return WaitAny(1, &handle, timeoutMs);
}

uint32_t PlatWaitForMultipleObjects(uint32_t count, const PlatHandle *handles, uint32_t timeoutMs) {
  return WaitAny(count, handles, timeoutMs);
}

int PlatDiagLiveEvents(void) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  return plat::LiveObjects(plat::kKindEvent);
}

} // extern "C"

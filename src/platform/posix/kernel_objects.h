/*
 * kernel_objects.h - the handle table of the POSIX platform.
 *
 * Events, thread handles, global memory blocks and registry keys are
 * objects with a common header, kept in one table under one process-wide
 * lock (the kernel lock). A handle is not an address: it is the object's
 * serial number times four, found again through the table, so a null,
 * made-up or closed handle is recognised instead of being followed.
 * Serial numbers are not reused until 2^30 objects have been made.
 *
 * An object lives while references to it exist: the open handle holds one,
 * every wait in progress holds one for each object it waits on, and a
 * running thread holds one on its own thread object. Closing the handle
 * takes the object out of the table (no new user can find it) and drops
 * the handle's reference; the last reference destroys the object.
 *
 * Waitable objects (events and threads) carry a signalled flag and the
 * list of the waits in progress on them. A wait links one WaitLink per
 * object into those lists (on its own stack: nothing is allocated) and
 * sleeps on its own condition variable; SignalObject wakes only the waits
 * linked to the object it signals, so a buffer's event wakes the thread
 * that waits for that buffer and no other.
 */
#ifndef QUINDEL_PLATFORM_POSIX_KERNEL_OBJECTS_H
#define QUINDEL_PLATFORM_POSIX_KERNEL_OBJECTS_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace plat {

enum ObjectKind : uint8_t {
  kKindEvent,
  kKindThread,
  kKindGlobalBlock,
  kKindRegistryKey,
  kKindCount
};

struct WaitLink;

struct Object {
  ObjectKind kind = kKindEvent;        // what the handle names
  uint32_t serial = 0;                 // handle value / 4; 0 while not in the table
  int refs = 0;                        // handle + waits in progress + running thread
  bool signalled = false;              // events and threads only
  WaitLink *waiters = nullptr;         // the waits in progress on it
  Object *nextInBucket = nullptr;      // the table's hash chain
  void (*destroy)(Object *) = nullptr; // frees the whole object
};

// The kernel lock: held around every use of the table and of an object.
std::mutex &KernelLock();

// One wait in progress: the thread sleeps on cv until an object it is
// linked to is signalled.
struct Waiter {
  std::condition_variable cv;
};

// A wait's link into one object's list of waiters.
struct WaitLink {
  Waiter *waiter = nullptr;
  WaitLink *prev = nullptr;
  WaitLink *next = nullptr;
};

// The functions below are called with the kernel lock held.

// Links a wait to an object, and takes it off again.
void LinkWaiter(Object *object, WaitLink *link);
void UnlinkWaiter(Object *object, WaitLink *link);

// Sets the object's signalled flag and wakes the waits linked to it.
void SignalObject(Object *object);

// Enters a new object with one reference (the handle's) and returns its
// handle; null when the table is full.
PlatHandle InsertObject(Object *object);

// The object named by a handle if it is of that kind, else null.
Object *FindObject(PlatHandle handle, ObjectKind kind);

// The event or thread named by a handle, else null.
Object *FindWaitable(PlatHandle handle);

// Takes the object out of the table and drops the handle's reference.
void RemoveHandle(Object *object);

// Drops one reference; the last one destroys the object.
void ReleaseObject(Object *object);

// Objects of a kind that exist (for the diagnostic counters).
int LiveObjects(ObjectKind kind);

} // namespace plat

#endif

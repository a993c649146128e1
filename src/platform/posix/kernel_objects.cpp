/*
 * kernel_objects.cpp - the handle table: serial numbers, a fixed hash of
 * chains threaded through the objects, and the reference counts.
 *
 * Nothing here allocates: the objects carry their own chain pointers, so
 * making a handle can only fail for want of the object's own memory.
 */
#include "platform/posix/kernel_objects.h"

#include <new>

namespace plat {
namespace {

constexpr uint32_t kBucketCount = 256;
constexpr uint32_t kSerialMask = 0x3FFFFFFFu; // serial * 4 fits 32 bits

struct Table {
  std::mutex lock;
  Object *buckets[kBucketCount] = {};
  uint32_t nextSerial = 1;
  int live[kKindCount] = {};
};

// Never destroyed: threads that outlive main() may still use it.
Table &TheTable() {
  static Table *table = new Table;
  return *table;
}

Object *FindSerial(uint32_t serial) {
  for (Object *o = TheTable().buckets[serial % kBucketCount]; o; o = o->nextInBucket)
    if (o->serial == serial)
      return o;
  return nullptr;
}

uint32_t SerialOf(PlatHandle handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || (value & 3) != 0 || (value >> 2) > kSerialMask)
    return 0;
  return static_cast<uint32_t>(value >> 2);
}

} // namespace

std::mutex &KernelLock() {
  return TheTable().lock;
}
void LinkWaiter(Object *object, WaitLink *link) {
  link->prev = nullptr;
  link->next = object->waiters;
  if (object->waiters)
    object->waiters->prev = link;
  object->waiters = link;
}

void UnlinkWaiter(Object *object, WaitLink *link) {
  if (link->prev)
    link->prev->next = link->next;
  else
    object->waiters = link->next;
  if (link->next)
    link->next->prev = link->prev;
  link->prev = link->next = nullptr;
}

void SignalObject(Object *object) {
  object->signalled = true;
  for (WaitLink *link = object->waiters; link; link = link->next)
    link->waiter->cv.notify_one();
}

PlatHandle InsertObject(Object *object) {
  Table &t = TheTable();
  // Skips serials still in use once the counter has wrapped; gives up after
  // a bounded search (a table that full is a leak in the caller).
  for (int tries = 0; tries < 1 << 16; ++tries) {
    uint32_t serial = t.nextSerial;
    t.nextSerial = (t.nextSerial + 1) & kSerialMask;
    if (t.nextSerial == 0)
      t.nextSerial = 1;
    if (FindSerial(serial))
      continue;
    object->serial = serial;
    object->refs = 1;
    object->nextInBucket = t.buckets[serial % kBucketCount];
    t.buckets[serial % kBucketCount] = object;
    ++t.live[object->kind];
    return reinterpret_cast<PlatHandle>(static_cast<uintptr_t>(serial) << 2);
  }
  return nullptr;
}

Object *FindObject(PlatHandle handle, ObjectKind kind) {
  uint32_t serial = SerialOf(handle);
  Object *o = serial ? FindSerial(serial) : nullptr;
  return o && o->kind == kind ? o : nullptr;
}

Object *FindWaitable(PlatHandle handle) {
  uint32_t serial = SerialOf(handle);
  Object *o = serial ? FindSerial(serial) : nullptr;
  return o && (o->kind == kKindEvent || o->kind == kKindThread) ? o : nullptr;
}

void RemoveHandle(Object *object) {
  Object **link = &TheTable().buckets[object->serial % kBucketCount];
  while (*link && *link != object)
    link = &(*link)->nextInBucket;
  if (*link)
    *link = object->nextInBucket;
  object->nextInBucket = nullptr;
  object->serial = 0;
  ReleaseObject(object);
}

void ReleaseObject(Object *object) {
  if (--object->refs > 0)
    return;
  --TheTable().live[object->kind];
  object->destroy(object);
}

int LiveObjects(ObjectKind kind) {
  return TheTable().live[kind];
}

} // namespace plat

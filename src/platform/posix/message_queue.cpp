/*
 * message_queue.cpp - the registry of thread queues by identifier, posting,
 * and the blocking PlatGetMessage.
 *
 * Thread identifiers count up from 0x100 (0 is never an identifier), so an
 * identifier is not reused while the process runs (until 2^32 threads). A
 * post to an identifier without a registered queue (never made, or its
 * thread has ended) fails with 0.
 */
#include "platform/posix/message_queue.h"

#include <cstdlib>
#include <mutex>

#include "platform/posix/faults.h"
#include "platform/posix/kernel_objects.h"

namespace plat {
namespace {

constexpr uint32_t kBucketCount = 64;
constexpr uint32_t kFirstThreadId = 0x100;

struct QueueRegistry {
  MsgQueue *buckets[kBucketCount] = {};
  uint32_t nextId = kFirstThreadId;
};

QueueRegistry &Registry() {
  static QueueRegistry *registry = new QueueRegistry; // never destroyed
  return *registry;
}

MsgQueue *FindQueue(uint32_t threadId) {
  for (MsgQueue *q = Registry().buckets[threadId % kBucketCount]; q; q = q->nextInBucket)
    if (q->threadId == threadId)
      return q;
  return nullptr;
}

// The queue of a thread not made by PlatCreateThread; it unregisters itself
// when the thread ends.
// After its destruction (thread-local destructors that run later, or the
// main thread's exit handlers) the thread has no queue: its identifier is
// 0 and PlatGetMessage fails.
thread_local MsgQueue *tCurrentQueue = nullptr;
thread_local bool tForeignQueueGone = false;

struct ForeignQueue {
  MsgQueue queue;
  ~ForeignQueue() {
    std::lock_guard<std::mutex> lock(KernelLock());
    if (queue.threadId)
      UnregisterQueue(&queue);
    if (tCurrentQueue == &queue)
      tCurrentQueue = nullptr;
    tForeignQueueGone = true;
  }
};

thread_local ForeignQueue tForeignQueue;

// Makes room for one more message; false when the queue is at its limit or
// memory is short.
bool Reserve(MsgQueue *q) {
  if (q->count < q->capacity)
    return true;
  if (q->capacity >= kQueueLimit)
    return false;
  uint32_t capacity = q->capacity ? q->capacity * 2 : 16;
  if (capacity > kQueueLimit)
    capacity = kQueueLimit;
  PlatMsg *ring = static_cast<PlatMsg *>(std::malloc(capacity * sizeof(PlatMsg)));
  if (!ring)
    return false;
  for (uint32_t i = 0; i < q->count; ++i)
    ring[i] = q->ring[(q->head + i) % q->capacity];
  std::free(q->ring);
  q->ring = ring;
  q->capacity = capacity;
  q->head = 0;
  return true;
}

} // namespace

uint32_t RegisterQueue(MsgQueue *queue) {
  QueueRegistry &r = Registry();
  do {
    queue->threadId = r.nextId++;
  } while (queue->threadId == 0 || FindQueue(queue->threadId));
  queue->nextInBucket = r.buckets[queue->threadId % kBucketCount];
  r.buckets[queue->threadId % kBucketCount] = queue;
  return queue->threadId;
}

void UnregisterQueue(MsgQueue *queue) {
  MsgQueue **link = &Registry().buckets[queue->threadId % kBucketCount];
  while (*link && *link != queue)
    link = &(*link)->nextInBucket;
  if (*link)
    *link = queue->nextInBucket;
  queue->nextInBucket = nullptr;
  queue->threadId = 0;
  std::free(queue->ring);
  queue->ring = nullptr;
  queue->capacity = queue->head = queue->count = 0;
}

MsgQueue *CurrentQueue() {
  if (tCurrentQueue || tForeignQueueGone)
    return tCurrentQueue;
  std::lock_guard<std::mutex> lock(KernelLock());
  RegisterQueue(&tForeignQueue.queue);
  tCurrentQueue = &tForeignQueue.queue;
  return tCurrentQueue;
}

void SetCurrentQueue(MsgQueue *queue) {
  tCurrentQueue = queue;
}

} // namespace plat

extern "C" {

uint32_t PlatGetCurrentThreadId(void) {
  return plat::CurrentQueue()->threadId;
}

int PlatPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (PlatFaultShouldFail(PLAT_FAULT_POST_MESSAGE))
    return 0;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  plat::MsgQueue *q = threadId ? plat::FindQueue(threadId) : nullptr;
  if (!q || !plat::Reserve(q))
    return 0;
  q->ring[(q->head + q->count) % q->capacity] = PlatMsg{message, wParam, lParam};
  ++q->count;
  q->nonEmpty.notify_one();
  return 1;
}

int PlatGetMessage(PlatMsg *msg) {
  if (!msg)
    return -1;
  plat::MsgQueue *q = plat::CurrentQueue();
  if (!q)
    return -1;
  std::unique_lock<std::mutex> lock(plat::KernelLock());
  q->nonEmpty.wait(lock, [q] { return q->count > 0; });
  *msg = q->ring[q->head];
  q->head = (q->head + 1) % q->capacity;
  --q->count;
  return msg->message == PLAT_WM_QUIT ? 0 : 1;
}

// No windows on this platform: nothing to translate or dispatch to.
int PlatTranslateMessage(const PlatMsg *) {
  return 0;
}
intptr_t PlatDispatchMessage(const PlatMsg *) {
  return 0;
}

} // extern "C"

/*
 * message_queue.h - the thread message queues of the POSIX platform.
 *
 * Every thread that takes part in messaging has one queue, registered under
 * its thread identifier. A thread made by PlatCreateThread gets its queue
 * (and identifier) before PlatCreateThread returns, inside its thread
 * object. Any other thread (the process's main thread, a host's own
 * threads) gets an identifier and a queue at its first call of
 * PlatGetCurrentThreadId or PlatGetMessage, as Windows makes a queue on a
 * thread's first use of the message functions; the queue then lives in the
 * thread's own thread-local storage until the thread ends. Before that
 * first call the thread has no identifier that anyone could post to.
 *
 * A queue is a first-in first-out ring under the kernel lock, so messages
 * from all posting threads come out in the order in which their posts took
 * the lock. It grows by doubling up to kQueueLimit messages (Windows'
 * default limit of a thread's posted messages); a post to a full queue
 * fails. It never shrinks, so a steady flow of messages allocates nothing.
 */
#ifndef QUINDEL_PLATFORM_POSIX_MESSAGE_QUEUE_H
#define QUINDEL_PLATFORM_POSIX_MESSAGE_QUEUE_H

#include <condition_variable>
#include <cstdint>

#include "platform/platform.h"

namespace plat {

constexpr uint32_t kQueueLimit = 10000;

struct MsgQueue {
  uint32_t threadId = 0;            // 0 while not registered
  PlatMsg *ring = nullptr;          // capacity slots, malloc'd
  uint32_t capacity = 0;            // slots in ring
  uint32_t head = 0;                // index of the oldest message
  uint32_t count = 0;               // messages queued
  std::condition_variable nonEmpty; // the owner waits here in PlatGetMessage
  MsgQueue *nextInBucket = nullptr; // the registry's hash chain
};

// With the kernel lock held: gives the queue a fresh thread identifier and
// makes it reachable by posts. Returns the identifier.
uint32_t RegisterQueue(MsgQueue *queue);

// With the kernel lock held: posts fail from now on; queued messages are
// dropped and the ring is freed.
void UnregisterQueue(MsgQueue *queue);

// The calling thread's queue, registering it on first use for a thread not
// made by PlatCreateThread; null once a foreign thread's queue has been
// destroyed at its end. Takes the kernel lock itself.
MsgQueue *CurrentQueue();

// Called by the thread trampoline on the new thread, before the thread's
// routine runs, and with null when it ends.
void SetCurrentQueue(MsgQueue *queue);

} // namespace plat

#endif

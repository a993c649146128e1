/*
 * threads.cpp - PlatCreateThread: POSIX threads with a waitable handle and
 * a message queue from the start.
 *
 * The thread object holds the queue, registered (identifier assigned)
 * before the thread starts, so the creator may post to the new thread at
 * once. The thread runs detached on a trampoline that installs the queue as
 * the thread's own, runs the routine and then, under the kernel lock,
 * unregisters the queue (later posts fail), marks the object signalled,
 * wakes the waits and drops its own reference. The object is gone when the
 * thread has ended and its handle is closed. The routine's result is not
 * kept: there is no GetExitCodeThread here.
 */
#include <pthread.h>

#include <cstring>
#include <new>

#include "platform/posix/faults.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/message_queue.h"
#include "platform/posix/posix_diag.h"

namespace {

struct ThreadObject : plat::Object {
  PlatThreadProc proc = nullptr; // the thread's routine
  void *arg = nullptr;           // its argument
  plat::MsgQueue queue;          // the thread's message queue
};

void DestroyThread(plat::Object *object) {
  delete static_cast<ThreadObject *>(object);
}

void *ThreadTrampoline(void *param) {
  ThreadObject *self = static_cast<ThreadObject *>(param);
  plat::SetCurrentQueue(&self->queue);
  self->proc(self->arg);
  plat::SetCurrentQueue(nullptr);
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  plat::UnregisterQueue(&self->queue);
  plat::SignalObject(self);
  plat::ReleaseObject(self);
  return nullptr;
}

} // namespace

extern "C" {

void PlatNameThread(const char *name) {
  if (!name)
    return;
  char kept[16] = {}; // the kernel's limit, with the terminating zero
  std::strncpy(kept, name, sizeof kept - 1);
  pthread_setname_np(pthread_self(), kept);
}

PlatHandle PlatCreateThread(PlatThreadProc proc, void *arg, uint32_t *threadId) {
  if (!proc || PlatFaultShouldFail(PLAT_FAULT_CREATE_THREAD))
    return nullptr;
  ThreadObject *thread = new (std::nothrow) ThreadObject;
  if (!thread)
    return nullptr;
  thread->kind = plat::kKindThread;
  thread->destroy = DestroyThread;
  thread->proc = proc;
  thread->arg = arg;

  std::unique_lock<std::mutex> lock(plat::KernelLock());
  PlatHandle handle = plat::InsertObject(thread);
  if (!handle) {
    delete thread;
    return nullptr;
  }
  uint32_t id = plat::RegisterQueue(&thread->queue);
  ++thread->refs; // the running thread's own reference
  lock.unlock();

  pthread_attr_t attr;
  pthread_t tid;
  int started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
              pthread_create(&tid, &attr, ThreadTrampoline, thread) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    lock.lock();
    plat::UnregisterQueue(&thread->queue);
    plat::ReleaseObject(thread); // the thread's reference
    plat::RemoveHandle(thread);  // and the handle's
    return nullptr;
  }
  if (threadId)
    *threadId = id;
  return handle;
}

int PlatDiagLiveThreads(void) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  return plat::LiveObjects(plat::kKindThread);
}

} // extern "C"

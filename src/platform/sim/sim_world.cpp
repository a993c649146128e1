/*
 * sim_world.cpp - the virtual clock and the scheduler of the simulated
 * platform: which threads it knows, which of them run, and how time jumps
 * when none does (see sim_world.h).
 */
#include "platform/sim/sim_world.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sim {
namespace {

/* The thread the calling OS thread is, once known. */
thread_local Thread *tlsSelf = nullptr;

bool IsProcessMainThread() {
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void Unregister(Thread *t) {
  World &w = W();
  t->ended = true;
  t->signalled = true;
  w.threads.erase(std::find(w.threads.begin(), w.threads.end(), t));
  w.byId.erase(t->id);
  --w.running;
}

/* Keeps the calling thread on the processor of the first thread the
 * platform knew. The platform's threads hand the work to one another at
 * every wait (time moves only when all of them wait), so they seldom run
 * at once; on one processor a hand-off is a switch there, where across
 * processors it is a wake-up of another one (an interrupt, its caches
 * cold), which cost a tenth of a simulated hour's CPU. A process already
 * kept to one processor is left on it. */
void KeepOnOneProcessor() {
  static const int processor = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cpu = sched_getcpu();
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 || cpu < 0 ||
        !CPU_ISSET(cpu, &allowed))
      return -1;
    return cpu;
  }();
  // Batch scheduling: a thread woken here does not preempt its waker,
  // which still holds the world's lock and is about to wait itself; it
  // runs once the waker waits, and finds the lock free.
  const sched_param batch{};
  sched_setscheduler(0, SCHED_BATCH, &batch);
  if (processor < 0)
    return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  sched_setaffinity(0, sizeof one, &one);
}

/* Ends a foreign thread's membership when its OS thread ends. */
struct ForeignExit {
  Thread *t = nullptr;
  ~ForeignExit() {
    if (!t)
      return;
    Lock lock(W().lock);
    const bool mainThread = IsProcessMainThread();
    Unregister(t);
    WakeSignalled();
    delete t;
    tlsSelf = nullptr;
    if (mainThread)
      W().frozen = true; // the process is exiting: time stands still
    else
      AdvanceIfIdle();
  }
};
thread_local ForeignExit tlsForeignExit;

Thread *Register(bool foreign) {
  World &w = W();
  Thread *t = new Thread;
  t->id = w.nextThreadId++;
  t->foreign = foreign;
  w.threads.push_back(t);
  w.byId[t->id] = t;
  ++w.running;
  return t;
}

[[noreturn]] void ReportDeadlock() {
  World &w = W();
  std::fprintf(stderr, "sim: deadlock at %.3f ms: every thread waits without a deadline\n",
               static_cast<double>(w.now) / kNsPerMs);
  for (const Thread *t : w.threads)
    std::fprintf(stderr, "sim:   thread %u%s waits in %s\n", t->id, t->foreign ? " (foreign)" : "",
                 t->what);
  std::fflush(stderr);
  std::abort();
}

constexpr auto kDeadlockGrace = std::chrono::seconds(2);

int64_t NextDeadline() {
  int64_t next = kNever;
  for (const Thread *t : W().threads)
    if (t->blocked && t->deadline < next)
      next = t->deadline;
  return next;
}

} // namespace

World &W() {
  static World *world = new World; // never destroyed: threads may outlive main
  return *world;
}

Thread *Self() {
  if (!tlsSelf) {
    KeepOnOneProcessor();
    tlsSelf = Register(true);
    tlsForeignExit.t = tlsSelf;
  }
  return tlsSelf;
}

void Wake(Thread *t, uint32_t result) {
  t->blocked = false;
  t->woken = true;
  t->result = result;
  t->deadline = kNever;
  t->waitOn.clear();
  t->waitsForMessage = false;
  t->waitsForSection = nullptr;
  t->waitsForDevice = nullptr;
  ++W().running;
  t->cv.notify_one();
}

void WakeSignalled() {
  for (Thread *t : W().threads) {
    if (!t->blocked)
      continue;
    for (size_t i = 0; i < t->waitOn.size(); ++i) {
      if (t->waitOn[i]->signalled) {
        Wake(t, PLAT_WAIT_OBJECT_0 + static_cast<uint32_t>(i));
        break;
      }
    }
  }
}

void AdvanceIfIdle() {
  World &w = W();
  while (w.running == 0 && !w.frozen) {
    const int64_t next = NextDeadline();
    if (next == kNever)
      return;
    w.now = std::max(w.now, next);
    for (Thread *t : w.threads)
      if (t->blocked && t->deadline <= w.now)
        Wake(t, PLAT_WAIT_TIMEOUT);
  }
}

uint32_t Block(Lock &lock, Thread *t, int64_t deadline, const char *what) {
  t->blocked = true;
  t->woken = false;
  t->deadline = deadline;
  t->what = what;
  --W().running;
  AdvanceIfIdle();
  // Every known thread waiting without a deadline is a deadlock, unless a
  // thread the platform does not know yet is about to call it: that one is
  // given a grace of real time before the deadlock is reported.
  while (!t->cv.wait_for(lock, kDeadlockGrace, [t] { return t->woken; }))
    if (W().running == 0 && !W().frozen && NextDeadline() == kNever)
      ReportDeadlock();
  return t->result;
}

Thread *StartThread(std::function<uint32_t()> body) {
  Thread *t = Register(false);
  t->handleOpen = true;
  try {
    std::thread([t, body = std::move(body)] {
      KeepOnOneProcessor();
      tlsSelf = t;
      const uint32_t code = body();
      Lock lock(W().lock);
      Unregister(t);
      t->result = code;
      WakeSignalled();
      ReleaseThreadIfDone(t);
      tlsSelf = nullptr;
      AdvanceIfIdle();
    }).detach();
  } catch (...) {
    Unregister(t);
    delete t;
    return nullptr;
  }
  return t;
}

void ReleaseThreadIfDone(Thread *t) {
  if (t->ended && !t->handleOpen && t->waiters == 0)
    delete t;
}

bool IsLive(const void *handle, Kind kind) {
  const auto &objects = W().objects;
  const Object *o = static_cast<const Object *>(handle);
  return handle && objects.count(o) && o->kind == kind;
}

int64_t MsToDeadline(uint32_t ms) {
  return ms == PLAT_INFINITE ? kNever : W().now + static_cast<int64_t>(ms) * kNsPerMs;
}

namespace {
int64_t GranularMs(int64_t nowNs, double granularityMs) {
  int64_t step = std::llround(granularityMs * kNsPerMs);
  if (step < 1)
    step = 1;
  return nowNs / step * step / kNsPerMs;
}
} // namespace

uint32_t TickNow() {
  const World &w = W();
  return static_cast<uint32_t>(w.tickOffsetMs + GranularMs(w.now, w.config.granularityMs));
}

} // namespace sim

using namespace sim;

void SimConfigure(const SimConfig &config) {
  Lock lock(W().lock);
  Self();
  const uint32_t tick = TickNow();
  W().config = config;
  // The counter reads on from where it was, in the new steps.
  W().tickOffsetMs = static_cast<int64_t>(tick) - GranularMs(W().now, config.granularityMs);
}

int64_t SimNowNs() {
  Lock lock(W().lock);
  Self();
  return W().now;
}

double SimNowMs() {
  return static_cast<double>(SimNowNs()) / kNsPerMs;
}

void SimSetTickCount(uint32_t value) {
  Lock lock(W().lock);
  Self();
  W().tickOffsetMs = static_cast<int64_t>(value) - GranularMs(W().now, W().config.granularityMs);
}

void SimRunUntilNs(int64_t ns) {
  Lock lock(W().lock);
  Thread *self = Self();
  if (ns > W().now)
    Block(lock, self, ns, "SimRunUntil");
}

void SimRunFor(double ms) {
  int64_t until;
  {
    Lock lock(W().lock);
    Self();
    until = W().now + std::llround(ms * kNsPerMs);
  }
  SimRunUntilNs(until);
}

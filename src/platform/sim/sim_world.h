/*
 * sim_world.h - the simulated platform's one world: its lock, its virtual
 * clock, the threads it knows and the objects behind the handles.
 *
 * Every service takes the world's lock for the length of its bookkeeping,
 * and never while it calls back into the caller's code. A thread that waits
 * marks itself blocked with its deadline and the condition it waits for,
 * lowers the count of running threads and sleeps on its own condition
 * variable. Whoever makes the condition true (SetEvent, a posted message, a
 * thread's end, a critical section's release, the clock reaching the
 * deadline) wakes it and raises the count again, so that a woken thread
 * counts as running from that instant on. When the count reaches 0, the
 * clock jumps to the earliest deadline and wakes the threads due then.
 */
#ifndef QUINDEL_PLATFORM_SIM_SIM_WORLD_H
#define QUINDEL_PLATFORM_SIM_SIM_WORLD_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_control.h"

namespace sim {

constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kNsPerMs = 1000000;

/* The kinds of objects behind handles. */
enum class Kind : uint32_t { Event, Thread, Memory, RegKey, WaveIn };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
};

/* Something a thread can wait for with PlatWaitFor*Objects. */
struct Waitable : Object {
  using Object::Object;
  bool signalled = false;
  int waiters = 0; // threads inside a wait on it
};

struct Event : Waitable {
  Event() : Waitable(Kind::Event) {}
  bool closed = false; // the handle is closed; freed when no thread waits
};

struct CriticalSection;
struct Device;

/* A thread the platform knows; as a waitable it is signalled at its end. */
struct Thread : Waitable {
  Thread() : Waitable(Kind::Thread) {}
  uint32_t id = 0;
  std::condition_variable cv;
  bool blocked = false; // inside a platform wait
  bool woken = false;   // the waker's answer is in result
  uint32_t result = 0;
  int64_t deadline = kNever;
  // What the thread waits for, besides its deadline.
  std::vector<Waitable *> waitOn;
  bool waitsForMessage = false;
  CriticalSection *waitsForSection = nullptr;
  Device *waitsForDevice = nullptr;
  std::deque<PlatMsg> queue; // thread message queue
  bool ended = false;
  bool handleOpen = false; // a PlatCreateThread handle is open
  bool foreign = false;    // registered on its first platform call
  const char *what = "";   // what it waits for, for the deadlock report
};

/* The critical section's state, kept inside PlatCriticalSection. */
struct CriticalSection {
  uint32_t magic;
  uint32_t owner; // thread id, 0 when free
  uint32_t recursion;
};

struct World {
  std::mutex lock;
  int64_t now = 0;               // virtual nanoseconds
  int running = 0;               // known threads not blocked
  bool frozen = false;           // the process's main thread has ended
  std::vector<Thread *> threads; // alive
  std::unordered_map<uint32_t, Thread *> byId;
  std::unordered_set<const Object *> objects; // behind live handles
  uint32_t nextThreadId = 0x100;
  SimConfig config;
  int64_t tickOffsetMs = 0x10000; // PlatGetTickCount = offset + granular ms
};

World &W();
using Lock = std::unique_lock<std::mutex>;

/* The calling thread, registered as running if the platform does not know
 * it yet. Call with the lock held. */
Thread *Self();

/* Blocks the calling thread until a waker answers or the clock reaches
 * deadline (answer PLAT_WAIT_TIMEOUT). The caller has set what it waits for
 * in t. */
uint32_t Block(Lock &lock, Thread *t, int64_t deadline, const char *what);
/* Ends t's wait with result. */
void Wake(Thread *t, uint32_t result);
/* Wakes the threads whose waited-for objects are now signalled. */
void WakeSignalled();
/* Advances the clock while no known thread runs. */
void AdvanceIfIdle();

/* A thread of the platform running body; registered as running at once.
 * Null when no thread could be made. */
Thread *StartThread(std::function<uint32_t()> body);
/* Frees t if its handle is closed and it has ended. */
void ReleaseThreadIfDone(Thread *t);

bool IsLive(const void *handle, Kind kind);
int64_t MsToDeadline(uint32_t ms);
uint32_t TickNow();

} // namespace sim

#endif

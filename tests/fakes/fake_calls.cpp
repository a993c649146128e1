/*
 * fake_calls.cpp - the call recorder behind the fake outside libraries.
 */
#include "fakes/fake_calls.h"

#include <deque>
#include <map>
#include <mutex>

namespace fakes {
namespace {

// Keeps one process-wide log of fake calls and the results queued for them. Record appends a call
// and picks its result under one lock, so log order matches the order in which scripted results
// are handed out. A result comes from the script queue first, then the set default, then the
// caller's fallback. Reset empties all of these but keeps the registered hooks.
struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  std::map<std::string, std::deque<int64_t>> scripts;
  std::map<std::string, int64_t> defaults;
  std::vector<void (*)()> resetHooks;
};

// Built on first use, so OnReset also works when called from another file's static initializer.
Recorder &R() {
  static Recorder r;
  return r;
}

} // namespace

void Reset() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> g(R().lock);
    R().calls.clear();
    R().scripts.clear();
    R().defaults.clear();
    // Copied so that the hooks run after the lock is released: the mutex is not recursive, and a
    // hook that called back into the recorder would deadlock.
    hooks = R().resetHooks;
  }
  for (auto h : hooks)
    h();
}

namespace {
// The caller must hold the lock. After Script("X", {5, 6}) and SetDefault("X", 9), successive
// calls give 5, 6, 9, 9.
int64_t NextLocked(const char *op, int64_t fallback) {
  auto s = R().scripts.find(op);
  if (s != R().scripts.end() && !s->second.empty()) {
    int64_t r = s->second.front();
    s->second.pop_front();
    return r;
  }
  auto d = R().defaults.find(op);
  return d != R().defaults.end() ? d->second : fallback;
}
} // namespace

int64_t Record(const char *op, std::vector<int64_t> args, int64_t fallback) {
  std::lock_guard<std::mutex> g(R().lock);
  R().calls.push_back({op, std::move(args)});
  return NextLocked(op, fallback);
}

int64_t Next(const char *key, int64_t fallback) {
  std::lock_guard<std::mutex> g(R().lock);
  return NextLocked(key, fallback);
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> g(R().lock);
  return R().calls;
}

std::vector<Call> CallsOf(const std::string &op) {
  std::lock_guard<std::mutex> g(R().lock);
  std::vector<Call> out;
  for (const auto &c : R().calls)
    if (c.op == op)
      out.push_back(c);
  return out;
}

size_t CountOf(const std::string &op) { return CallsOf(op).size(); }

std::vector<std::string> Ops() {
  std::lock_guard<std::mutex> g(R().lock);
  std::vector<std::string> out;
  for (const auto &c : R().calls)
    out.push_back(c.op);
  return out;
}

void Script(const std::string &op, std::vector<int64_t> results) {
  std::lock_guard<std::mutex> g(R().lock);
  auto &q = R().scripts[op];
  // Appends, so a second script for the same op follows what is left of the first.
  q.insert(q.end(), results.begin(), results.end());
}

void SetDefault(const std::string &op, int64_t result) {
  std::lock_guard<std::mutex> g(R().lock);
  R().defaults[op] = result;
}

void OnReset(void (*hook)()) {
  std::lock_guard<std::mutex> g(R().lock);
  R().resetHooks.push_back(hook);
}

} // namespace fakes

/*
 * fake_calls.h - the call recorder behind the fake outside libraries.
 *
 * Each fake operation records its name and integer arguments, then returns
 * the next scripted result for that name, or its default. Thread-safe: the
 * worker, the callback thread and host threads may call fakes at once.
 */
#ifndef QUINDEL_TESTS_FAKES_FAKE_CALLS_H
#define QUINDEL_TESTS_FAKES_FAKE_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

struct Call {
  std::string op;
  std::vector<int64_t> args;
};

/* Forgets every call, script and default result, and each library's own
 * fake state. */
void Reset();

/* Records a call and returns its scripted result (fallback when none). */
int64_t Record(const char *op, std::vector<int64_t> args, int64_t fallback = 0);

/* The next scripted value for key without recording a call (fallback when
 * none): for values a fake hands back through its arguments. */
int64_t Next(const char *key, int64_t fallback = 0);

std::vector<Call> Calls();
std::vector<Call> CallsOf(const std::string &op);
size_t CountOf(const std::string &op);
/* The names of all calls in order, e.g. {"ENCODER_Init", "ENCODER_SetSpeed"}. */
std::vector<std::string> Ops();

/* The next calls of op return these results in order, then the default. */
void Script(const std::string &op, std::vector<int64_t> results);
/* From now on op returns result once its script is used up. */
void SetDefault(const std::string &op, int64_t result);

/* Hooks run by every reset, so that each fake can clear its own state. */
void OnReset(void (*hook)());

} // namespace fakes

#endif

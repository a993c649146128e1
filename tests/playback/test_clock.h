/*
 * test_clock.h - the tick counter under the playback library's tests:
 * virtual (moved by the test) unless a test asks for real time.
 */
#ifndef QUINDEL_TESTS_PLAYBACK_TEST_CLOCK_H
#define QUINDEL_TESTS_PLAYBACK_TEST_CLOCK_H

#include <cstdint>

namespace testclock {
void Set(uint32_t ms);
void Advance(uint32_t ms);
/* From now on PlatGetTickCount follows the steady clock (true) or the
 * virtual one (false). */
void UseRealTime(bool real);
} // namespace testclock

#endif

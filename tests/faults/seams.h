/*
 * seams.h - the link seams of the fault-injection tests, all made with
 * --wrap at link time (CMakeLists.txt), none in the library:
 *  - the clock: PlatGetTickCount runs kClockSpeed times as fast as real
 *    time, so that the POSIX wave input's tone (paced by the tick count)
 *    fills a 522 ms buffer in about 65 ms and every wait of the library
 *    bounded by ticks shrinks alike; PlatSleep sleeps kSleepSpeed times
 *    shorter (the library's sleeps are pauses and polls, none of which
 *    orders anything). Waits on events keep real time, so they stay
 *    generous bounds;
 *  - the host directory: PlatGetModuleFileName names an executable in a
 *    folder of the test's choosing, where the diagnostic log and the
 *    silent-frame files are.
 * The files need no seam of their own: the platform's file services ask
 * the fault injector, which knows the dump file, the log and the
 * silent-frame files by their names (FileFaultPoint).
 */
#ifndef QUINDEL_TESTS_FAULTS_SEAMS_H
#define QUINDEL_TESTS_FAULTS_SEAMS_H

#include <cstdint>
#include <string>

#include "support/fault_injector.h"

namespace seams {

constexpr uint32_t kClockSpeed = 8;
constexpr uint32_t kSleepSpeed = 64;

/* Moves the tick count forward by ms at once (the sample clock of the
 * tone source follows, so the samples of that time come as a burst). */
void JumpClock(uint32_t ms);

/* The folder that PlatGetModuleFileName reports the host executable in;
 * empty: the real executable's. */
void SetHostDirectory(const std::string &dir);

/* The dump files of these tests carry this in their names; the fault
 * injector knows them by it. */
constexpr const char *kDumpMark = kFaultDumpMark;

} // namespace seams

#endif

/*
 * fault_injector.h - makes the POSIX platform's services fail on purpose.
 *
 * Test executables link this in place of the shipped "never fail" answer
 * (the target quindel_platform_test does it for them). Every service with a
 * failure point asks PlatFaultShouldFail before it does its work; the
 * injector counts those calls per point and answers "fail" where a test has
 * armed it. A failing service fails as its Win32 call would (null handle, 0,
 * an error code) and does nothing else.
 *
 * All functions may be called from any thread.
 */
#ifndef QUINDEL_TESTS_SUPPORT_FAULT_INJECTOR_H
#define QUINDEL_TESTS_SUPPORT_FAULT_INJECTOR_H

#include "platform/posix/faults.h"

// Failure points outside the platform: the C standard library's file
// streams that the library opens and writes (a link seam of the test
// executable asks FileFaultShouldFail; see tests/faults/seams.h). They
// are counted and armed like the platform's points.
enum FileFaultPoint {
  FILE_FAULT_OPEN_DUMP,  // fopen of the dump file ("wb")
  FILE_FAULT_OPEN_LOG,   // fopen of the diagnostic log ("w")
  FILE_FAULT_OPEN_MUTE,  // fopen of a silent-frame file ("rb")
  FILE_FAULT_WRITE_DUMP, // fwrite to the dump file
  FILE_FAULT_WRITE_LOG,  // a formatted write to the log
  FILE_FAULT_READ_MUTE,  // fread of the silent frame
  FILE_FAULT_COUNT
};

// Arms `point`: counting its calls from now, the nth one fails (n = 1: the
// very next call). With fromThenOn, that call and every later one fail.
// Replaces an earlier arming of the same point; n <= 0 disarms it.
void FaultFailNth(PlatFaultPoint point, int n, bool fromThenOn = false);

// Disarms every point and sets every call count back to 0.
void FaultReset();

// Calls of `point` (failed or not) since the last FaultReset.
int FaultCalls(PlatFaultPoint point);

// The same for the file points.
void FaultFailNth(FileFaultPoint point, int n, bool fromThenOn = false);
int FaultCalls(FileFaultPoint point);
bool FileFaultShouldFail(FileFaultPoint point);

#endif

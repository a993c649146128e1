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

// Arms `point`: counting its calls from now, the nth one fails (n = 1: the
// very next call). With fromThenOn, that call and every later one fail.
// Replaces an earlier arming of the same point; n <= 0 disarms it.
void FaultFailNth(PlatFaultPoint point, int n, bool fromThenOn = false);

// Disarms every point and sets every call count back to 0.
void FaultReset();

// Calls of `point` (failed or not) since the last FaultReset.
int FaultCalls(PlatFaultPoint point);

#endif

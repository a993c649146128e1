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

// The platform's file points for one of the library's files alone, told
// apart by the file's name (PlatFaultFileShouldFail): the dump file (its
// name holds kFaultDumpMark), the log "AudioErr.txt" and the silent-frame
// files "mute*.mp2". They are counted and armed like the platform's points;
// a call counts for both its file point and the platform's point.
constexpr const char *kFaultDumpMark = "quindel_fault_dump";

enum FileFaultPoint {
  FILE_FAULT_OPEN_DUMP,  // PlatCreateFile of the dump file
  FILE_FAULT_OPEN_LOG,   // of the diagnostic log
  FILE_FAULT_OPEN_MUTE,  // of a silent-frame file
  FILE_FAULT_WRITE_DUMP, // PlatWriteFile to the dump file: nothing written
  FILE_FAULT_FULL_DUMP,  // to the dump file: half of it written, then a full disk
  FILE_FAULT_FLUSH_DUMP, // PlatFlushFileBuffers of the dump file
  FILE_FAULT_CLOSE_DUMP, // PlatCloseFile of the dump file
  FILE_FAULT_WRITE_LOG,  // PlatWriteFile of a log line
  FILE_FAULT_READ_MUTE,  // PlatReadFile of the silent frame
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

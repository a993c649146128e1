/*
 * faults.h - the failure points of the POSIX platform.
 *
 * Each service that can fail asks PlatFaultShouldFail before it does its
 * work. The shared platform library links nofaults/no_faults.cpp, where the
 * answer is always no; test executables link an injector in its place that
 * fails the Nth call of a point (a link seam, not a switch in the code).
 */
#ifndef QUINDEL_PLATFORM_POSIX_FAULTS_H
#define QUINDEL_PLATFORM_POSIX_FAULTS_H

enum PlatFaultPoint {
  PLAT_FAULT_GLOBAL_ALLOC,
  PLAT_FAULT_GLOBAL_LOCK,
  PLAT_FAULT_CREATE_EVENT,
  PLAT_FAULT_CREATE_THREAD,
  PLAT_FAULT_POST_MESSAGE,
  PLAT_FAULT_REG_OPEN,
  PLAT_FAULT_REG_QUERY,
  PLAT_FAULT_WAVEIN_OPEN,
  PLAT_FAULT_WAVEIN_PREPARE,
  PLAT_FAULT_WAVEIN_ADD,
  PLAT_FAULT_WAVEIN_START,
  PLAT_FAULT_WAVEIN_STOP,
  PLAT_FAULT_WAVEIN_RESET,
  PLAT_FAULT_WAVEIN_CLOSE,
  PLAT_FAULT_COUNT
};

extern "C" bool PlatFaultShouldFail(PlatFaultPoint point);

#endif

/*
 * faults.h - the failure points of the POSIX platform.
 *
 * Each service that can fail asks PlatFaultShouldFail (the file services
 * PlatFaultFileShouldFail) before it does its work. The shared platform library links
 * nofaults/no_faults.cpp, where the answer is always no; test executables link an injector in its
 * place that fails the Nth call of a point (a link seam, not a switch in the code).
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
  PLAT_FAULT_FILE_OPEN,  // PlatCreateFile: no file
  PLAT_FAULT_FILE_READ,  // PlatReadFile: nothing read
  PLAT_FAULT_FILE_WRITE, // PlatWriteFile: nothing written
  PLAT_FAULT_FILE_FULL,  // PlatWriteFile: the first half written, then a full disk
  PLAT_FAULT_FILE_FLUSH, // PlatFlushFileBuffers
  PLAT_FAULT_FILE_CLOSE, // PlatCloseFile: closed, but the close reports a failure
  PLAT_FAULT_COUNT
};

extern "C" bool PlatFaultShouldFail(PlatFaultPoint point);

/* The file services ask this instead, with the file's name (the path's
 * last part), so that an injector can fail the calls of one file alone. */
extern "C" bool PlatFaultFileShouldFail(PlatFaultPoint point, const char *name);

#endif

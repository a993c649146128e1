/*
 * no_faults.cpp - the failure points of the shipped platform library: no
 * service is ever made to fail.
 */
#include "platform/posix/faults.h"

extern "C" bool PlatFaultShouldFail(PlatFaultPoint) {
  return false;
}

extern "C" bool PlatFaultFileShouldFail(PlatFaultPoint, const char *) {
  return false;
}

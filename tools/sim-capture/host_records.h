/*
 * host_records.h - the records a host hands to QUINDEL_Open, as every host
 * program of the tree fills them: the simulated captures and the host
 * program quindel-capture.
 */
#ifndef QUINDEL_SIM_CAPTURE_HOST_RECORDS_H
#define QUINDEL_SIM_CAPTURE_HOST_RECORDS_H

#include <cstdint>

#include "quindel.h"

/* The host's records of an Open: the variables the library writes and the
 * OpenParams that name them. */
struct HostOpenRecords {
  int32_t status = 0;
  uint32_t threadId = 0;
  uint32_t channel = 0;
  OpenParams open{};
  HostOpenRecords() {
    open.pStatus = &status;
    open.pThreadId = &threadId;
    open.pChannel = &channel;
  }
  HostOpenRecords(const HostOpenRecords &) = delete;
  HostOpenRecords &operator=(const HostOpenRecords &) = delete;
};

#endif
